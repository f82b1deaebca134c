#include "QtTtsService.h"

#include "speech/SpeechEngineWorker.h"

#include <QObject>
#include <QThread>

namespace bw {

namespace {

// How long closing waits for the engine to shut down. A speech server that
// stopped answering keeps the thread busy; it then ends with the process.
constexpr unsigned long kShutdownWaitMs = 2000;

} // namespace

QtTtsService::QtTtsService()
    : QtTtsService(QString(), QVariantMap())
{
}

QtTtsService::QtTtsService(const QString &engine, const QVariantMap &parameters)
    : m_receiver(std::make_unique<QObject>())
    , m_status(QStringLiteral("正在初始化语音"))
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("speech"));
    m_worker = new SpeechEngineWorker(engine, parameters);
    m_worker->moveToThread(m_thread);
    QObject::connect(m_worker, &SpeechEngineWorker::statusChanged, m_receiver.get(),
                     [this](bool available, const QString &status, const QString &voiceName) {
                         onStatusChanged(available, status, voiceName);
                     });
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->start(); },
                              Qt::QueuedConnection);
}

QtTtsService::~QtTtsService()
{
    m_receiver.reset();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->shutdown(); },
                              Qt::QueuedConnection);
    if (m_thread->wait(kShutdownWaitMs))
        delete m_thread;
    // Otherwise the thread object deletes itself once the thread has ended.
}

void QtTtsService::speak(const QString &text)
{
    if (!m_available || text.trimmed().isEmpty())
        return;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, text] { worker->speak(text); },
                              Qt::QueuedConnection);
}

void QtTtsService::stop()
{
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
    m_available = available;
    m_status = status;
    m_voiceName = voiceName;
}

} // namespace bw
