#pragma once

#include "TestTtsLog.h"

#include <QTextToSpeechEngine>
#include <QVoice>

namespace bw::test {

// A speech engine that speaks nothing: it lists the voices it was given, but
// like speech-dispatcher only those of its current locale, stays Speaking
// after say() until stopped or told to finish, and logs every request. It can
// be made slow to start ("startDelayMs") and to stop ("stopBlocksMs"), like a
// speech server that hangs.
class TestTtsEngine : public QTextToSpeechEngine {
    Q_OBJECT
public:
    TestTtsEngine(const QVariantMap &parameters, QObject *parent);
    ~TestTtsEngine() override;

    QList<QLocale> availableLocales() const override;
    QList<QVoice> availableVoices() const override;
    void say(const QString &text) override;
    void stop(QTextToSpeech::BoundaryHint hint) override;
    void pause(QTextToSpeech::BoundaryHint) override {}
    void resume() override {}
    double rate() const override { return 0; }
    bool setRate(double) override { return true; }
    double pitch() const override { return 0; }
    bool setPitch(double) override { return true; }
    QLocale locale() const override { return m_locale; }
    bool setLocale(const QLocale &locale) override;
    double volume() const override { return m_volume; }
    bool setVolume(double volume) override;
    QVoice voice() const override { return m_voice; }
    bool setVoice(const QVoice &voice) override;
    QTextToSpeech::State state() const override { return m_state; }
    QTextToSpeech::ErrorReason errorReason() const override { return m_errorReason; }
    QString errorString() const override { return m_errorString; }

    Q_INVOKABLE void raiseError(const QString &errorString);
    Q_INVOKABLE void finishSpeaking(const QString &);

private:
    void setState(QTextToSpeech::State state);

    TestTtsLog *m_log = nullptr;
    QList<QVoice> m_voices;
    QLocale m_locale;
    QVoice m_voice;
    double m_volume = 0.5;
    QTextToSpeech::State m_state = QTextToSpeech::Ready;
    QTextToSpeech::ErrorReason m_errorReason = QTextToSpeech::ErrorReason::NoError;
    QString m_errorString;
    int m_stopBlocksMs = 0;
};

} // namespace bw::test
