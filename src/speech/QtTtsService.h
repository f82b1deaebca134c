#pragma once

#include "speech/ITtsService.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QObject;
class QThread;
class QTimer;

namespace bw {

class SpeechEngineWorker;

// How long the service waits for an engine that does not answer.
struct SpeechTimeouts {
    // From prepare() to the engine's first report (connecting, listing the
    // voices). speech-dispatcher is started on demand, which takes seconds.
    int startMs = 20000;
    // A text may take this long, plus perCharacterMs for each character,
    // before the engine counts as hung.
    int utteranceMs = 8000;
    int perCharacterMs = 1000;
};

// Speech through Qt's text-to-speech engines with a Chinese voice it picks
// by itself (see pickChineseVoice).
//
// The engine lives on a thread of its own: connecting to the platform's
// speech server can take seconds (speech-dispatcher is started on demand),
// and a server that lost its audio output stops answering. Neither may hold
// up the window. The engine reports back through queued signals, so
// isAvailable() and statusText() are plain reads on the caller's thread.
//
// An engine that does not answer in time leaves the service unavailable with
// "语音引擎没有响应，请检查音频输出设备". speech-dispatcher without a working
// audio output (no sound card, no sound server) hangs at the first text it
// is given and then answers no client at all; the service then stops talking
// to it, so that neither speaking nor closing the program waits for it.
class QtTtsService : public ITtsService {
public:
    // The platform's default engine.
    explicit QtTtsService(const SpeechTimeouts &timeouts = {});
    // A named engine of Qt's text-to-speech plug-ins with its parameters.
    QtTtsService(const QString &engine, const QVariantMap &parameters,
                 const SpeechTimeouts &timeouts = {});
    ~QtTtsService() override;

    QtTtsService(const QtTtsService &) = delete;
    QtTtsService &operator=(const QtTtsService &) = delete;

    void speak(const QString &text) override;
    void speakThen(const QString &text, SpeechCallback done) override;
    void stop() override;
    bool isAvailable() const override;
    QString statusText() const override;
    // Creates the engine on the speech thread; later calls do nothing.
    void prepare() override;

    // The name of the voice in use; empty until one was chosen.
    QString voiceName() const;

private:
    struct Utterance {
        SpeechCallback done;
        QTimer *deadline = nullptr;
    };

    void onStatusChanged(bool available, const QString &status, const QString &voiceName);
    void onUtteranceEnded(quint64 id, SpeechOutcome outcome);
    void onStartTimedOut();
    void onUtteranceTimedOut();
    void finishUtterance(quint64 id, SpeechOutcome outcome);
    void giveUpOnEngine();
    int utteranceBudgetMs(const QString &text) const;

    QString m_engineName;
    QVariantMap m_parameters;
    SpeechTimeouts m_timeouts;
    std::unique_ptr<QObject> m_receiver; // takes the engine's reports on this thread
    QThread *m_thread = nullptr;
    SpeechEngineWorker *m_worker = nullptr;
    // Set once the engine stopped answering; read by the speech thread,
    // which then never calls the engine again.
    std::shared_ptr<std::atomic<bool>> m_abandoned;
    QTimer *m_startDeadline = nullptr;
    bool m_heardFromEngine = false;
    bool m_available = false;
    QString m_status;
    QString m_voiceName;
    quint64 m_nextUtterance = 1;
    QHash<quint64, Utterance> m_utterances;
};

} // namespace bw
