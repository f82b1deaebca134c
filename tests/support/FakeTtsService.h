#pragma once

// A speech service for page tests: records what would have been spoken and
// lets the test decide whether speech is available.
//
//   bw::test::FakeTtsService tts;
//   tts.available = false; tts.status = "设备未安装中文语音";

#include "speech/ITtsService.h"

#include <QStringList>

namespace bw::test {

class FakeTtsService : public ITtsService {
public:
    void speak(const QString &text) override
    {
        const QString trimmed = text.trimmed();
        if (available && !trimmed.isEmpty())
            spoken.append(trimmed);
    }
    void stop() override { ++stops; }
    bool isAvailable() const override { return available; }
    QString statusText() const override { return available ? QString() : status; }

    bool available = true;
    QString status = QStringLiteral("设备未安装中文语音");
    QStringList spoken;
    int stops = 0;
};

} // namespace bw::test
