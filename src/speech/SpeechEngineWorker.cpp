#include "SpeechEngineWorker.h"

#include "speech/ChineseVoicePicker.h"

#include <QTextToSpeech>
#include <QThread>
#include <QTimer>
#include <QVoice>

namespace bw {

namespace {

// Pause between stopping one utterance and starting the next, so the
// engine settles first.
constexpr int kRespeakDelayMs = 80;

// Some engines (speech-dispatcher) list only the voices of the current
// locale. Chinese voices sit under a Chinese locale or, when Qt has no locale
// for the engine's language code ("cmn"), under C; those are gathered too.
QList<QVoice> voicesWorthConsidering(QTextToSpeech *engine)
{
    QList<QVoice> voices = engine->availableVoices();
    const QLocale original = engine->locale();
    bool switched = false;
    for (const QLocale &locale : engine->availableLocales()) {
        const QLocale::Language language = locale.language();
        if (locale == original || (language != QLocale::Chinese && language != QLocale::C))
            continue;
        engine->setLocale(locale);
        switched = true;
        voices += engine->availableVoices();
    }
    if (switched)
        engine->setLocale(original);
    return voices;
}

} // namespace

SpeechEngineWorker::SpeechEngineWorker(const QString &engine, const QVariantMap &parameters,
                                       std::shared_ptr<const std::atomic<bool>> abandoned)
    : m_engineName(engine)
    , m_parameters(parameters)
    , m_abandoned(std::move(abandoned))
{
}

SpeechEngineWorker::~SpeechEngineWorker() = default;

void SpeechEngineWorker::start()
{
    if (abandoned())
        return;
    m_engine = m_engineName.isEmpty() ? new QTextToSpeech
                                      : new QTextToSpeech(m_engineName, m_parameters);
    m_delay = new QTimer(m_engine);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kRespeakDelayMs);
    connect(m_delay, &QTimer::timeout, m_engine, [this] {
        const quint64 id = m_waiting;
        const QString text = m_waitingText;
        m_waiting = 0;
        m_waitingText.clear();
        if (!m_available || abandoned()) {
            emit utteranceEnded(id, SpeechOutcome::Failed);
            return;
        }
        m_speaking = id;
        m_speakingStarted = false;
        m_engine->say(text);
    });
    connect(m_engine, &QTextToSpeech::stateChanged, this,
            [this](QTextToSpeech::State state) { onStateChanged(state); });
    connect(m_engine, &QTextToSpeech::errorOccurred, this,
            [this](QTextToSpeech::ErrorReason, const QString &errorString) {
                onEngineError(errorString);
            });
    QTimer::singleShot(0, m_engine, [this] { selectChineseVoice(); });
}

void SpeechEngineWorker::speak(quint64 id, const QString &text)
{
    if (!m_engine || !m_available || abandoned()) {
        emit utteranceEnded(id, SpeechOutcome::Failed);
        return;
    }
    // A new text interrupts the one being spoken, and replaces one still
    // waiting for its turn, so an older prompt is never heard after a newer.
    if (m_engine->state() == QTextToSpeech::Speaking || m_delay->isActive()) {
        endWaiting(SpeechOutcome::Interrupted);
        endSpeaking(SpeechOutcome::Interrupted);
        m_engine->stop();
        m_waiting = id;
        m_waitingText = text;
        m_delay->start();
        return;
    }
    endSpeaking(SpeechOutcome::Interrupted);
    m_speaking = id;
    m_speakingStarted = false;
    m_engine->say(text);
}

void SpeechEngineWorker::stop()
{
    if (!m_engine || abandoned())
        return;
    m_delay->stop();
    endWaiting(SpeechOutcome::Interrupted);
    endSpeaking(SpeechOutcome::Interrupted);
    m_engine->stop();
}

void SpeechEngineWorker::shutdown()
{
    if (m_engine && !abandoned()) {
        m_engine->stop();
        delete m_engine;
    }
    m_engine = nullptr;
    m_delay = nullptr;
    QThread *thread = this->thread();
    deleteLater(); // run when the thread finishes
    thread->quit();
}

void SpeechEngineWorker::onStateChanged(int state)
{
    if (state == QTextToSpeech::Speaking) {
        m_speakingStarted = true;
        return;
    }
    if (state != QTextToSpeech::Ready)
        return;
    if (m_speakingStarted)
        endSpeaking(SpeechOutcome::Spoken);
    if (!m_initialized)
        selectChineseVoice();
}

void SpeechEngineWorker::endSpeaking(SpeechOutcome outcome)
{
    if (m_speaking == 0)
        return;
    const quint64 id = m_speaking;
    m_speaking = 0;
    m_speakingStarted = false;
    emit utteranceEnded(id, outcome);
}

void SpeechEngineWorker::endWaiting(SpeechOutcome outcome)
{
    if (m_waiting == 0)
        return;
    const quint64 id = m_waiting;
    m_waiting = 0;
    m_waitingText.clear();
    emit utteranceEnded(id, outcome);
}

void SpeechEngineWorker::selectChineseVoice()
{
    if (m_initialized)
        return;
    // An engine that failed while being created reported it before anyone
    // listened. Its voices may still be usable: speech-dispatcher fails when
    // it has no voice for the desktop's locale, which is the case for
    // Chinese desktops, although it speaks Mandarin.
    const bool failedAtStart = m_engine->state() == QTextToSpeech::Error;
    const QList<QVoice> voices = voicesWorthConsidering(m_engine);
    QList<VoiceCandidate> candidates;
    candidates.reserve(voices.size());
    for (const QVoice &voice : voices)
        candidates.append({voice.name(), voice.locale()});
    const qsizetype chosen = pickChineseVoice(candidates);
    if (chosen < 0) {
        if (failedAtStart)
            onEngineError(m_engine->errorString());
        else if (voices.isEmpty())
            setStatus(false, QStringLiteral("设备未安装可用的语音"));
        else
            setStatus(false, QStringLiteral("设备未安装中文语音"));
        return;
    }
    const QVoice voice = voices.at(chosen);
    m_engine->setLocale(voice.locale());
    m_engine->setVoice(voice);
    m_engine->setVolume(1.0);
    m_voiceName = voice.name();
    m_initialized = true;
    setStatus(true, QString());
}

void SpeechEngineWorker::onEngineError(const QString &errorString)
{
    // The status goes first, so whoever hears of the failed text reads why.
    setStatus(false, errorString.isEmpty() ? QStringLiteral("语音引擎错误") : errorString);
    if (m_delay)
        m_delay->stop();
    endWaiting(SpeechOutcome::Failed);
    endSpeaking(SpeechOutcome::Failed);
}

void SpeechEngineWorker::setStatus(bool available, const QString &status)
{
    m_available = available;
    emit statusChanged(available, status, m_voiceName);
}

} // namespace bw
