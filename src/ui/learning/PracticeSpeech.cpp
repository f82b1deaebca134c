/*
 * Turns the state of the speech service into either spoken text or a line telling the pupil why
 * speech is unavailable.
 */
#include "ui/learning/PracticeSpeech.h"

#include "speech/ITtsService.h"

namespace bw {

QString speechProblem(const ITtsService *tts)
{
    if (tts && tts->isAvailable())
        return {};
    // A null service gets a fixed reason; otherwise the service's own status text is used.
    const QString reason = tts ? tts->statusText() : QStringLiteral("语音服务未启动");
    return QStringLiteral("语音不可用：%1").arg(reason);
}

QString speakOrExplain(ITtsService *tts, const QString &text)
{
    QString problem = speechProblem(tts);
    if (problem.isEmpty())
        tts->speak(text);
    return problem;
}

} // namespace bw
