#pragma once

// A speech service for page tests: records what would have been spoken and
// lets the test decide whether speech is available and how a text ends.
//
//   bw::test::FakeTtsService tts;
//   tts.available = false; tts.status = "设备未安装中文语音";

#include "speech/ITtsService.h"

#include <QStringList>

#include <optional>

namespace bw::test {

class FakeTtsService : public ITtsService {
public:
    void speak(const QString &text) override { speakThen(text, SpeechCallback()); }
    void speakThen(const QString &text, SpeechCallback done) override
    {
        const QString trimmed = text.trimmed();
        if (!available || trimmed.isEmpty()) {
            if (done)
                done(SpeechOutcome::Failed);
            return;
        }
        spoken.append(trimmed);
        if (!done)
            return;
        // Without an outcome set, the text is still being spoken: the test
        // ends it with finishSpeaking().
        if (outcome)
            done(*outcome);
        else
            pending = std::move(done);
    }
    void finishSpeaking(SpeechOutcome result)
    {
        SpeechCallback done = std::move(pending);
        pending = nullptr;
        if (done)
            done(result);
    }
    void stop() override { ++stops; }
    bool isAvailable() const override { return available; }
    QString statusText() const override { return available ? QString() : status; }
    void prepare() override { ++prepares; }

    bool available = true;
    QString status = QStringLiteral("设备未安装中文语音");
    // How texts end at once; unset leaves them speaking.
    std::optional<SpeechOutcome> outcome = SpeechOutcome::Spoken;
    SpeechCallback pending;
    QStringList spoken;
    int stops = 0;
    int prepares = 0;
};

} // namespace bw::test
