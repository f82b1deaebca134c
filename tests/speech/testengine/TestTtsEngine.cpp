/*
 * Implements a scripted QTextToSpeechEngine that records each request in a TestTtsLog instead of
 * producing sound. The constructor reads its voices, start locale, delays and starting error from
 * the parameter map, and registers itself with the log whose address arrived under "log". After
 * construction, every state change goes through setState, so stateChanged is emitted for each. The
 * log reaches raiseError and finishSpeaking by queued invocation, so they run on the engine's
 * thread. The destructor clears the log's engine pointer, so later invocations find no engine.
 */
#include "TestTtsEngine.h"

#include <QThread>

namespace bw::test {

namespace {

QLocale localeNamed(const QString &name)
{
    // The name "C" selects QLocale::c(); any other string, such as "zh_CN", is parsed by QLocale.
    return name == QLatin1String("C") ? QLocale::c() : QLocale(name);
}

} // namespace

// Missing parameters read as zero or empty: a null log, which every logging call checks for, no
// delays, and an empty locale name.
TestTtsEngine::TestTtsEngine(const QVariantMap &parameters, QObject *parent)
    : QTextToSpeechEngine(parent)
    , m_log(reinterpret_cast<TestTtsLog *>(parameters.value("log").value<quintptr>()))
    , m_locale(localeNamed(parameters.value("locale").toString()))
    , m_stopBlocksMs(parameters.value("stopBlocksMs").toInt())
{
    // A speech server that takes its time to answer, or never does.
    if (const int startDelay = parameters.value("startDelayMs").toInt(); startDelay > 0)
        QThread::msleep(startDelay);
    // Each entry is "name|locale"; section 1 takes everything after the first bar, so
    // "Tingting|zh_TW" becomes the voice Tingting in zh_TW, with the name also passed as the
    // voice's data.
    for (const QString &entry : parameters.value("voices").toStringList()) {
        const QString name = entry.section(QLatin1Char('|'), 0, 0);
        const QLocale locale = localeNamed(entry.section(QLatin1Char('|'), 1));
        m_voices.append(createVoice(name, locale, QVoice::Unknown, QVoice::Other, name));
    }
    // A start error leaves the engine created but in Error with a Configuration reason; the state
    // is set directly, so no stateChanged is emitted.
    const QString startError = parameters.value("startError").toString();
    if (!startError.isEmpty()) {
        m_state = QTextToSpeech::Error;
        m_errorReason = QTextToSpeech::ErrorReason::Configuration;
        m_errorString = startError;
    }
    if (m_log)
        m_log->setEngine(this);
}

TestTtsEngine::~TestTtsEngine()
{
    if (m_log)
        m_log->setEngine(nullptr);
}

// Distinct locales of all voices, in the order first seen, so several C voices yield QLocale::c()
// once.
QList<QLocale> TestTtsEngine::availableLocales() const
{
    QList<QLocale> locales;
    for (const QVoice &voice : m_voices) {
        if (!locales.contains(voice.locale()))
            locales.append(voice.locale());
    }
    return locales;
}

// Only voices of the current locale: starting in en_US with the espeak-style list returns the
// English voice alone, and setLocale changes what is listed.
QList<QVoice> TestTtsEngine::availableVoices() const
{
    QList<QVoice> voices;
    for (const QVoice &voice : m_voices) {
        if (voice.locale() == m_locale)
            voices.append(voice);
    }
    return voices;
}

void TestTtsEngine::say(const QString &text)
{
    if (m_log)
        m_log->add(QStringLiteral("say:") + text);
    setState(QTextToSpeech::Speaking);
}

// The block comes first, so a slow stop also delays its log entry; only Speaking returns to Ready,
// and an Error state is kept.
void TestTtsEngine::stop(QTextToSpeech::BoundaryHint)
{
    if (m_stopBlocksMs > 0)
        QThread::msleep(m_stopBlocksMs);
    if (m_log)
        m_log->add(QStringLiteral("stop"));
    if (m_state == QTextToSpeech::Speaking)
        setState(QTextToSpeech::Ready);
}

bool TestTtsEngine::setLocale(const QLocale &locale)
{
    // A locale that no voice has is refused, leaving the current locale unchanged and logging
    // nothing.
    if (!availableLocales().contains(locale))
        return false;
    m_locale = locale;
    if (m_log)
        m_log->add(QStringLiteral("locale:") + locale.name());
    return true;
}

bool TestTtsEngine::setVolume(double volume)
{
    m_volume = volume;
    if (m_log)
        m_log->add(QStringLiteral("volume:") + QString::number(volume));
    return true;
}

bool TestTtsEngine::setVoice(const QVoice &voice)
{
    m_voice = voice;
    if (m_log)
        m_log->add(QStringLiteral("voice:") + voice.name());
    return true;
}

// The state changes before errorOccurred, so listeners already see Error when the signal arrives.
void TestTtsEngine::raiseError(const QString &errorString)
{
    m_errorReason = QTextToSpeech::ErrorReason::Playback;
    m_errorString = errorString;
    setState(QTextToSpeech::Error);
    emit errorOccurred(m_errorReason, errorString);
}

// The text argument is ignored; outside Speaking, for example after stop, nothing happens.
void TestTtsEngine::finishSpeaking(const QString &)
{
    if (m_state == QTextToSpeech::Speaking)
        setState(QTextToSpeech::Ready);
}

void TestTtsEngine::setState(QTextToSpeech::State state)
{
    m_state = state;
    emit stateChanged(state);
}

} // namespace bw::test
