// The client's services as the application context wires them, against the
// real companion server program: sign in, save and read back the books,
// restart and sign in again from the remembered login, keep a draft across
// the restart, and end the session when the server stops accepting it.

#include "ServerHarness.h"

#include "app/ICredentialStore.h"
#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "core/DraftStore.h"
#include "core/repository/BookRepository.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "support/ResultCatcher.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

const QString kUser = QStringLiteral("王老师");
const QString kPassword = QStringLiteral("春眠 不觉晓");
constexpr int kWaitMs = 30000;

Book textbook(const QString &name, const QString &lessonName)
{
    Lesson lesson;
    lesson.id = QStringLiteral("lesson-") + lessonName;
    lesson.name = lessonName;
    lesson.title = QStringLiteral("春晓");
    lesson.content = QStringLiteral("春眠不觉晓，处处闻啼鸟。\n夜来风雨声，花落知多少。");
    lesson.readingWords = QStringLiteral("眠 晓 处 闻");
    lesson.writingWords = QStringLiteral("春 处 闻");
    lesson.accumulation = QStringLiteral("春眠不觉晓");
    Unit unit;
    unit.id = QStringLiteral("unit-1");
    unit.name = QStringLiteral("第一单元");
    unit.lessons = {lesson};
    Book book;
    book.name = name;
    book.remark = QStringLiteral("古诗");
    book.units = {unit};
    return book;
}

// One run of the program: a context on the data folder, pointed at the
// server, with the repository's expiry connected as the main window does.
std::unique_ptr<AppContext> startProgram(const QString &dataDir, const QString &serverUrl)
{
    {
        SettingsStore settings(dataDir);
        settings.setServerAddress(serverUrl);
        settings.save();
    }
    std::unique_ptr<AppContext> context = AppContext::create(dataDir);
    QObject::connect(context->books.get(), &BookRepository::authExpired, context->auth.get(),
                     &AuthService::expireSession);
    return context;
}

bool refresh(AppContext &context, Result<bool> *outcome = nullptr)
{
    ResultCatcher<bool> done;
    context.books->refresh(done.callback());
    if (!done.wait(1, kWaitMs))
        return false;
    if (outcome)
        *outcome = done.last();
    return done.last().ok;
}

} // namespace

class TestClientWithServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signInSaveRestartAndExpire();

private:
    std::unique_ptr<ServerHarness> m_server;
};

void TestClientWithServer::initTestCase()
{
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->addUser(kUser, kPassword));
    QVERIFY(m_server->start());
}

void TestClientWithServer::signInSaveRestartAndExpire()
{
    QTemporaryDir dataDir;
    const QList<Book> saved{textbook(QStringLiteral("一年级下册"), QStringLiteral("1 春晓")),
                            textbook(QStringLiteral("二年级上册"), QStringLiteral("2 静夜思"))};
    {
        auto context = startProgram(dataDir.path(), m_server->baseUrl());
        QCOMPARE(context->api->baseUrl(), m_server->baseUrl());

        // A wrong password is refused with the server's own message.
        QSignalSpy failed(context->auth.get(), &AuthService::loginFailed);
        context->auth->login(kUser, QStringLiteral("错误"), true);
        QVERIFY(failed.wait(kWaitMs));
        QCOMPARE(failed.first().first().value<AppError>().kind, ErrorKind::Server);

        QSignalSpy succeeded(context->auth.get(), &AuthService::loginSucceeded);
        context->auth->login(QStringLiteral("  ") + kUser, kPassword, true);
        QVERIFY(succeeded.wait(kWaitMs));
        QCOMPARE(context->auth->userName(), kUser);

        // A new account has no books yet.
        QVERIFY(refresh(*context));
        QVERIFY(context->books->books().isEmpty());

        ResultCatcher<bool> save;
        context->books->saveAll(saved, save.callback());
        QVERIFY(save.wait(1, kWaitMs));
        QVERIFY2(save.last().ok, qPrintable(save.last().error.message));

        QVERIFY(refresh(*context));
        QCOMPARE(context->books->books(), saved);
        context->books->setCurrentBook(QStringLiteral("二年级上册"));

        // Unsaved editing work of this user.
        Book edited = saved.first();
        edited.remark = QStringLiteral("未保存的修改");
        QVERIFY(context->drafts->saveDraft(kUser, edited).ok);
    }

    // The next start signs in from the remembered login and finds the books,
    // the current book and the draft again.
    auto context = startProgram(dataDir.path(), m_server->baseUrl());
    QSignalSpy succeeded(context->auth.get(), &AuthService::loginSucceeded);
    context->auth->tryAutoLogin();
    QVERIFY(succeeded.wait(kWaitMs));
    QCOMPARE(context->auth->userName(), kUser);
    QVERIFY(refresh(*context));
    QCOMPARE(context->books->books(), saved);
    QCOMPARE(context->books->currentBookName(), QStringLiteral("二年级上册"));
    const auto draft = context->drafts->loadDraft(kUser, QStringLiteral("一年级下册"));
    QVERIFY(draft.ok && draft.value.has_value());
    QCOMPARE(draft.value->remark, QStringLiteral("未保存的修改"));
    QCOMPARE(context->drafts->draftPath(kUser, QStringLiteral("一年级下册")),
             QDir(dataDir.path())
                 .filePath(QStringLiteral("drafts/%1/%2.json")
                               .arg(DraftStore::hashedName(kUser),
                                    DraftStore::hashedName(QStringLiteral("一年级下册")))));

    // Changing the password on the server ends the session: the repository
    // reports it and the sign-in service drops the session.
    QCOMPARE(m_server->run({QStringLiteral("passwd"), QStringLiteral("--data-dir"),
                            m_server->dataDir(), kUser},
                           "新的密码\n")
                 .exitCode,
             0);
    QSignalSpy expired(context->auth.get(), &AuthService::sessionExpired);
    Result<bool> outcome;
    QVERIFY(!refresh(*context, &outcome));
    QCOMPARE(outcome.error.kind, ErrorKind::Unauthorized);
    QCOMPARE(expired.count(), 1);
    QCOMPARE(context->auth->userName(), QString());
    QCOMPARE(context->books->books(), saved); // nothing is thrown away

    // The remembered login is kept, but the server now refuses it.
    QSignalSpy failed(context->auth.get(), &AuthService::loginFailed);
    context->auth->tryAutoLogin();
    QVERIFY(failed.wait(kWaitMs));
    QVERIFY(context->credentials->load(QStringLiteral("password")).ok);
}

QTEST_GUILESS_MAIN(TestClientWithServer)
#include "tst_client_with_server.moc"
