#pragma once

#include "speech/ITtsService.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class QObject;
class QThread;

namespace bw {

class SpeechEngineWorker;

// Speech through Qt's text-to-speech engines with a Chinese voice it picks
// by itself (see pickChineseVoice).
//
// The engine lives on a thread of its own: connecting to the platform's
// speech server can take seconds (speech-dispatcher is started on demand),
// and a server that lost its audio output stops answering. Neither may hold
// up the window. The engine reports back through queued signals, so
// isAvailable() and statusText() are plain reads on the caller's thread.
class QtTtsService : public ITtsService {
public:
    // The platform's default engine.
    QtTtsService();
    // A named engine of Qt's text-to-speech plug-ins with its parameters.
    QtTtsService(const QString &engine, const QVariantMap &parameters);
    ~QtTtsService() override;

    QtTtsService(const QtTtsService &) = delete;
    QtTtsService &operator=(const QtTtsService &) = delete;

    void speak(const QString &text) override;
    void stop() override;
    bool isAvailable() const override;
    QString statusText() const override;

    // The name of the voice in use; empty until one was chosen.
    QString voiceName() const;

private:
    void onStatusChanged(bool available, const QString &status, const QString &voiceName);

    std::unique_ptr<QObject> m_receiver; // takes the engine's reports on this thread
    QThread *m_thread = nullptr;
    SpeechEngineWorker *m_worker = nullptr;
    bool m_available = false;
    QString m_status;
    QString m_voiceName;
};

} // namespace bw
