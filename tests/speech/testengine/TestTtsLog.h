#pragma once

// What the scripted speech engine was asked to do, shared between a test and
// the engine running on the speech thread. The test passes its address in the
// engine parameters:
//
//   bw::test::TestTtsLog log;
//   QtTtsService tts(QStringLiteral("bwtest"), log.parameters({"Chinese (Mandarin)|C"}));
//   QTRY_COMPARE(log.said(), QStringList{"墨笺学伴"});

#include <QElapsedTimer>
#include <QLocale>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace bw::test {

class TestTtsLog {
public:
    TestTtsLog() { m_clock.start(); }

    // Engine parameters: the voices as "name|locale" ("C" for the C locale),
    // the engine's locale at start, the failure that keeps the engine from
    // being created, and the error the created engine starts in. Extra
    // entries ("startDelayMs", "stopBlocksMs") are passed on as they are.
    QVariantMap parameters(const QStringList &voices, const QString &startLocale = "en_US",
                           const QString &failToStart = {}, const QString &startError = {},
                           const QVariantMap &extra = {})
    {
        QVariantMap result{{"log", QVariant::fromValue(quintptr(this))},
                           {"voices", voices},
                           {"locale", startLocale},
                           {"failToStart", failToStart},
                           {"startError", startError}};
        result.insert(extra);
        return result;
    }

    // "say:TEXT", "stop", "locale:NAME", "voice:NAME", "volume:VALUE", in order.
    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QStringList said() const
    {
        QStringList texts;
        for (const QString &event : events()) {
            if (event.startsWith("say:"))
                texts.append(event.mid(4));
        }
        return texts;
    }
    // Milliseconds since the log was created, one per event.
    QList<qint64> times() const
    {
        QMutexLocker lock(&m_mutex);
        return m_times;
    }

    // Make the engine report an error, or finish the text it is speaking.
    void raiseError(const QString &errorString) { invoke("raiseError", errorString); }
    void finishSpeaking() { invoke("finishSpeaking", QString()); }

    // Used by the engine.
    void add(const QString &event)
    {
        QMutexLocker lock(&m_mutex);
        m_events.append(event);
        m_times.append(m_clock.elapsed());
    }
    void setEngine(QObject *engine)
    {
        QMutexLocker lock(&m_mutex);
        m_engine = engine;
    }

private:
    void invoke(const char *method, const QString &argument)
    {
        QMutexLocker lock(&m_mutex);
        if (m_engine)
            QMetaObject::invokeMethod(m_engine, method, Qt::QueuedConnection,
                                      Q_ARG(QString, argument));
    }

    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QStringList m_events;
    QList<qint64> m_times;
    QObject *m_engine = nullptr;
};

} // namespace bw::test
