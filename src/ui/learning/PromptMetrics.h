#pragma once

#include <QSize>

namespace bw {

// Sizes of a dictation prompt, smaller for longer words so that a four-
// character word still fits the practice card.
struct PromptMetrics {
    int characterFontPx = 0;
    QSize characterBox;
    int pinyinFontPx = 0;
    int pinyinHeight = 0;
};

// promptLength counts UTF-16 units.
PromptMetrics promptMetrics(int promptLength);

} // namespace bw
