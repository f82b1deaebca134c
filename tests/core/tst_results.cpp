/*
 * Checks that a default Result counts as failed with an empty error, and that success and failure
 * fill their matching parts. It also checks that an AppError keeps all its fields when copied into
 * another Result type or sent through a queued signal.
 */
#include "core/Result.h"

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace bw;

namespace {
class ErrorEmitter : public QObject {
    Q_OBJECT
signals:
    void failed(bw::AppError error);
};
} // namespace

class TestResults : public QObject {
    Q_OBJECT
private slots:
    void defaultResultIsAFailureWithoutError()
    {
        const Result<QString> r;
        QVERIFY(!r.ok);
        QCOMPARE(r.error.kind, ErrorKind::None);
        QVERIFY(r.error.message.isEmpty());
        QCOMPARE(r.error.code, 0);
        QVERIFY(!Result<void>().ok);
    }

    void successAndFailureCarryTheirParts()
    {
        const auto yes = Result<bool>::success(true);
        QVERIFY(yes.ok);
        QVERIFY(yes.value);
        QCOMPARE(yes.error.kind, ErrorKind::None);

        const AppError error(ErrorKind::Storage, QStringLiteral("草稿写入失败"), QStringLiteral("d"));
        const auto no = Result<bool>::failure(error);
        QVERIFY(!no.ok);
        QCOMPARE(no.error, error);

        // Forwarding into another result type keeps every field.
        const auto forwarded = Result<QString>::failure(no.error);
        QCOMPARE(forwarded.error, error);
        // The error was built without a code, so zero here shows that forwarding keeps the code as
        // it was.
        QCOMPARE(forwarded.error.code, 0);
    }

    void errorTravelsThroughQueuedConnection()
    {
        // Queued delivery copies the argument through the meta-type system, so registration must
        // come first; the name lookup checks the namespaced name.
        registerAppErrorMetaType();
        QCOMPARE(QMetaType::fromName("bw::AppError"), QMetaType::fromType<AppError>());

        ErrorEmitter emitter;
        AppError received;
        QObject receiver;
        connect(&emitter, &ErrorEmitter::failed, &receiver,
                [&](const AppError &e) { received = e; }, Qt::QueuedConnection);
        const AppError sent(ErrorKind::Unauthorized, QStringLiteral("登录信息已过期"),
                            QStringLiteral("401"));
        emit emitter.failed(sent);
        // Right after emit the queued call has not run yet; QTRY_COMPARE spins the event loop
        // until it does.
        QCOMPARE(received.kind, ErrorKind::None); // not delivered yet
        QTRY_COMPARE(received, sent);
    }
};

QTEST_GUILESS_MAIN(TestResults)
#include "tst_results.moc"
