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

SpeechEngineWorker::SpeechEngineWorker(const QString &engine, const QVariantMap &parameters)
    : m_engineName(engine)
    , m_parameters(parameters)
{
}

SpeechEngineWorker::~SpeechEngineWorker() = default;

void SpeechEngineWorker::start()
{
    m_engine = m_engineName.isEmpty() ? new QTextToSpeech
                                      : new QTextToSpeech(m_engineName, m_parameters);
    m_delay = new QTimer(m_engine);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kRespeakDelayMs);
    connect(m_delay, &QTimer::timeout, m_engine, [this] {
        if (m_available)
            m_engine->say(m_pending);
        m_pending.clear();
    });
    connect(m_engine, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Ready && !m_initialized)
            selectChineseVoice();
    });
    connect(m_engine, &QTextToSpeech::errorOccurred, this,
            [this](QTextToSpeech::ErrorReason, const QString &errorString) {
                onEngineError(errorString);
            });
    QTimer::singleShot(0, m_engine, [this] { selectChineseVoice(); });
}

void SpeechEngineWorker::speak(const QString &text)
{
    if (!m_engine || !m_available)
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // A new text interrupts the one being spoken, and replaces one still
    // waiting for its turn, so an older prompt is never heard after a newer.
    if (m_engine->state() == QTextToSpeech::Speaking || m_delay->isActive()) {
        m_engine->stop();
        m_pending = trimmed;
        m_delay->start();
        return;
    }
    m_engine->say(trimmed);
}

void SpeechEngineWorker::stop()
{
    if (!m_engine)
        return;
    m_delay->stop();
    m_pending.clear();
    m_engine->stop();
}

void SpeechEngineWorker::shutdown()
{
    if (m_engine) {
        m_engine->stop();
        delete m_engine;
        m_engine = nullptr;
        m_delay = nullptr;
    }
    QThread *thread = this->thread();
    deleteLater(); // run when the thread finishes
    thread->quit();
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
    setStatus(false, errorString.isEmpty() ? QStringLiteral("语音引擎错误") : errorString);
}

void SpeechEngineWorker::setStatus(bool available, const QString &status)
{
    m_available = available;
    emit statusChanged(available, status, m_voiceName);
}

} // namespace bw
