#pragma once

#include <QString>

namespace bw {

class ITtsService;

// Speaks the text when speech is usable. Otherwise nothing is spoken and the
// result is the line that tells the pupil why ("语音不可用：…"); empty when
// the text went to the speech service. tts may be null.
QString speakOrExplain(ITtsService *tts, const QString &text);

// The "语音不可用：…" line while speech cannot be used; empty while it can.
QString speechProblem(const ITtsService *tts);

} // namespace bw
