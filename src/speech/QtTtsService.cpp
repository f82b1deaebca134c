/*
 * Runs the speech engine in a SpeechEngineWorker on its own thread and presents it through
 * ITtsService on the caller's thread. prepare starts the thread and a start deadline; the worker's
 * status reports and utterance endings arrive as queued signals delivered through m_receiver,
 * where they update the cached state or complete callbacks. Each utterance gets an id, its
 * callback and a deadline sized to its text. If a deadline fires, the service gives up on the
 * engine for good: it fails every open utterance and sets the abandoned flag it shares with the
 * worker. Until a status report arrives, statusText is the initializing text.
 */
#include "QtTtsService.h"

#include "speech/SpeechEngineWorker.h"

#include <QObject>
#include <QThread>
#include <QTimer>

namespace bw {

namespace {

const QString kInitializing = QStringLiteral("正在初始化语音");
const QString kNotAnswering = QStringLiteral("语音引擎没有响应，请检查音频输出设备");

// How long closing waits for the engine to shut down. A speech server that
// stopped answering keeps the thread busy; it then ends with the process.
constexpr unsigned long kShutdownWaitMs = 2000;

} // namespace

QtTtsService::QtTtsService(const SpeechTimeouts &timeouts)
    : QtTtsService(QString(), QVariantMap(), timeouts)
{
}

QtTtsService::QtTtsService(const QString &engine, const QVariantMap &parameters,
                           const SpeechTimeouts &timeouts)
    : m_engineName(engine)
    , m_parameters(parameters)
    , m_timeouts(timeouts)
    , m_receiver(std::make_unique<QObject>())
    , m_abandoned(std::make_shared<std::atomic<bool>>(false))
    , m_status(kInitializing)
{
}

QtTtsService::~QtTtsService()
{
    // Pending callbacks are discarded without being called.
    for (const Utterance &utterance : std::as_const(m_utterances))
        delete utterance.deadline;
    m_utterances.clear();
    // Destroying the receiver removes every connection whose context it is, so no worker signal or
    // timer lambda capturing this can reach a half-destroyed service.
    m_receiver.reset();
    if (!m_thread)
        return;
    // Queued so that shutdown runs on the worker's own thread.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->shutdown(); },
                              Qt::QueuedConnection);
    // An engine that never answered may hold the thread for good.
    const unsigned long wait = m_heardFromEngine && !m_abandoned->load() ? kShutdownWaitMs : 100;
    if (m_thread->wait(wait))
        delete m_thread;
    // Otherwise the thread object deletes itself once the thread has ended.
}

void QtTtsService::prepare()
{
    // Calling prepare again does nothing; one engine thread per service.
    if (m_thread)
        return;
    // The deadline exists before any connection is made, so onStatusChanged can always stop it.
    m_startDeadline = new QTimer(m_receiver.get());
    m_startDeadline->setSingleShot(true);
    QObject::connect(m_startDeadline, &QTimer::timeout, m_receiver.get(),
                     [this] { onStartTimedOut(); });

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("speech"));
    // The shared abandoned flag is the one piece of state both threads read.
    m_worker = new SpeechEngineWorker(m_engineName, m_parameters, m_abandoned);
    m_worker->moveToThread(m_thread);
    // The receiver lives on this thread while the worker does not, so these connections are queued
    // and the handlers run on the service's thread.
    QObject::connect(m_worker, &SpeechEngineWorker::statusChanged, m_receiver.get(),
                     [this](bool available, const QString &status, const QString &voiceName) {
                         onStatusChanged(available, status, voiceName);
                     });
    QObject::connect(m_worker, &SpeechEngineWorker::utteranceEnded, m_receiver.get(),
                     [this](quint64 id, SpeechOutcome outcome) { onUtteranceEnded(id, outcome); });
    // Self-deletion on finish lets the destructor leave a hung thread behind without leaking its
    // object.
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
    // Queued after start() so that the engine is created inside the worker's thread.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->start(); },
                              Qt::QueuedConnection);
    m_startDeadline->start(m_timeouts.startMs);
}

void QtTtsService::speak(const QString &text)
{
    speakThen(text, SpeechCallback());
}

void QtTtsService::speakThen(const QString &text, SpeechCallback done)
{
    const QString trimmed = text.trimmed();
    // Abandonment is permanent: later status reports are ignored, so every later call fails at
    // once.
    if (!m_available || trimmed.isEmpty() || m_abandoned->load()) {
        if (done)
            done(SpeechOutcome::Failed);
        return;
    }
    // Ids only grow, and utteranceEnded reports them back to find the matching callback.
    const quint64 id = m_nextUtterance++;
    Utterance utterance{std::move(done), new QTimer(m_receiver.get())};
    utterance.deadline->setSingleShot(true);
    QObject::connect(utterance.deadline, &QTimer::timeout, m_receiver.get(),
                     [this] { onUtteranceTimedOut(); });
    // With, say, utteranceMs 5000 and perCharacterMs 300, the two-character text 你好 gets 5000 + 2
    // × 300 = 5600 ms.
    utterance.deadline->start(utteranceBudgetMs(trimmed));
    m_utterances.insert(id, std::move(utterance));
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, id, trimmed] {
        worker->speak(id, trimmed);
    }, Qt::QueuedConnection);
}

void QtTtsService::stop()
{
    // Before prepare there is no worker to tell.
    if (!m_worker || m_abandoned->load())
        return;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->stop(); },
                              Qt::QueuedConnection);
}

bool QtTtsService::isAvailable() const
{
    return m_available;
}

QString QtTtsService::statusText() const
{
    return m_status;
}

QString QtTtsService::voiceName() const
{
    return m_voiceName;
}

void QtTtsService::onStatusChanged(bool available, const QString &status,
                                   const QString &voiceName)
{
    // Set before the abandoned check; together with the flag it decides how long the destructor
    // waits.
    m_heardFromEngine = true;
    // This handler is connected only in prepare, after the deadline is created, so the pointer is
    // set here.
    m_startDeadline->stop();
    if (m_abandoned->load())
        return;
    m_available = available;
    m_status = status;
    m_voiceName = voiceName;
}

void QtTtsService::onUtteranceEnded(quint64 id, SpeechOutcome outcome)
{
    // After abandonment, giveUpOnEngine has already failed every open utterance, so late endings
    // are dropped.
    if (!m_abandoned->load())
        finishUtterance(id, outcome);
}

// The engine has not said how it is after all this time. A slow machine may
// still get there: a later report replaces this status.
void QtTtsService::onStartTimedOut()
{
    // A report that arrived first wins over the timeout.
    if (m_heardFromEngine)
        return;
    m_available = false;
    m_status = kNotAnswering;
}

// A text has run far longer than it could take to say: the engine hangs.
void QtTtsService::onUtteranceTimedOut()
{
    giveUpOnEngine();
}

void QtTtsService::finishUtterance(quint64 id, SpeechOutcome outcome)
{
    const auto it = m_utterances.find(id);
    // An unknown id was already finished, for example by giveUpOnEngine or by a repeated ending.
    if (it == m_utterances.end())
        return;
    // The entry is taken out before the callback runs, so a callback that calls speakThen again
    // finds the map consistent.
    Utterance utterance = std::move(it.value());
    m_utterances.erase(it);
    delete utterance.deadline;
    if (utterance.done)
        utterance.done(outcome);
}

void QtTtsService::giveUpOnEngine()
{
    m_abandoned->store(true);
    m_available = false;
    m_status = kNotAnswering;
    // The keys are copied first because finishUtterance erases entries while the loop runs.
    const QList<quint64> open = m_utterances.keys();
    for (const quint64 id : open)
        finishUtterance(id, SpeechOutcome::Failed);
}

int QtTtsService::utteranceBudgetMs(const QString &text) const
{
    return m_timeouts.utteranceMs + m_timeouts.perCharacterMs * int(text.size());
}

} // namespace bw
