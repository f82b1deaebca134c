#pragma once

#include <QList>
#include <QLocale>
#include <QString>

namespace bw {

// What the voice choice looks at: the name and the locale a speech engine
// reports for one voice.
struct VoiceCandidate {
    QString name;
    QLocale locale;
};

// Index of the voice to read Chinese text with, or -1 when there is none.
//
// A voice whose locale is Chinese wins, the first one in the list. Some
// engines report languages Qt cannot map ("cmn" for Mandarin becomes the C
// locale); such a voice counts as Chinese when its name says so. Among those,
// plain Mandarin comes before Mandarin variants ("name+variant"), and both
// before other Chinese languages such as Hakka. A voice that reads Latin
// letters as English comes after all others of its language.
qsizetype pickChineseVoice(const QList<VoiceCandidate> &voices);

} // namespace bw
