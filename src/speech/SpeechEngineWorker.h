#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QTextToSpeech;
class QTimer;

namespace bw {

// The QTextToSpeech engine and everything that talks to it, on the speech
// thread. Owned by QtTtsService; every call arrives as a queued invocation.
class SpeechEngineWorker : public QObject {
    Q_OBJECT
public:
    SpeechEngineWorker(const QString &engine, const QVariantMap &parameters);
    ~SpeechEngineWorker() override;

    // Creates the engine and schedules the voice choice.
    void start();
    void speak(const QString &text);
    void stop();
    // Stops and deletes the engine, then this worker, and ends the thread.
    void shutdown();

signals:
    void statusChanged(bool available, const QString &status, const QString &voiceName);

private:
    void selectChineseVoice();
    void onEngineError(const QString &errorString);
    void setStatus(bool available, const QString &status);

    QString m_engineName;
    QVariantMap m_parameters;
    QTextToSpeech *m_engine = nullptr;
    QTimer *m_delay = nullptr; // holds back the text that interrupted another
    QString m_pending;
    bool m_initialized = false;
    bool m_available = false;
    QString m_voiceName;
};

} // namespace bw
