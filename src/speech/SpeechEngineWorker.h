#pragma once

#include "speech/ITtsService.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QTextToSpeech;
class QTimer;

namespace bw {

// The QTextToSpeech engine and everything that talks to it, on the speech
// thread. Owned by QtTtsService; every call arrives as a queued invocation.
// Each text carries the id the service gave it; the worker reports its end.
class SpeechEngineWorker : public QObject {
    Q_OBJECT
public:
    SpeechEngineWorker(const QString &engine, const QVariantMap &parameters,
                       std::shared_ptr<const std::atomic<bool>> abandoned);
    ~SpeechEngineWorker() override;

    // Creates the engine and schedules the voice choice.
    void start();
    void speak(quint64 id, const QString &text);
    void stop();
    // Stops and deletes the engine, then this worker, and ends the thread.
    // An abandoned engine is left alone: talking to it could block for good.
    void shutdown();

signals:
    void statusChanged(bool available, const QString &status, const QString &voiceName);
    void utteranceEnded(quint64 id, bw::SpeechOutcome outcome);

private:
    void selectChineseVoice();
    void onStateChanged(int state);
    void onEngineError(const QString &errorString);
    void setStatus(bool available, const QString &status);
    void endSpeaking(SpeechOutcome outcome);
    void endWaiting(SpeechOutcome outcome);
    bool abandoned() const { return m_abandoned->load(); }

    QString m_engineName;
    QVariantMap m_parameters;
    std::shared_ptr<const std::atomic<bool>> m_abandoned;
    QTextToSpeech *m_engine = nullptr;
    QTimer *m_delay = nullptr; // holds back the text that interrupted another
    // The text the engine was given last (0: none), and whether the engine
    // has been heard speaking it; a return to Ready then means it ended.
    quint64 m_speaking = 0;
    bool m_speakingStarted = false;
    // The text waiting for the delay to run out.
    quint64 m_waiting = 0;
    QString m_waitingText;
    bool m_initialized = false;
    bool m_available = false;
    QString m_voiceName;
};

} // namespace bw
