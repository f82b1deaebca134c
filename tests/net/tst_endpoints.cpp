// The account, book and AI operations of the server client against a real
// local server: what goes over the wire, byte for byte, and how each kind of
// reply comes back.

#include "net/ApiClient.h"

#include "support/HttpTestServer.h"
#include "support/ResultCatcher.h"

#include <QJsonArray>
#include <QTest>

using namespace bw;
using namespace bw::test;

// Registers ErrorKind with Qt's meta-type system. Without it, the addColumn<ErrorKind> and
// QFETCH(ErrorKind, ...) calls in the data-driven tests below would not compile.
Q_DECLARE_METATYPE(bw::ErrorKind)

namespace {

// These fixed values go out as the session token and the login password in
// brokenRepliesEndInKnownErrors. That test then searches every resulting error message and detail
// for them.
const QString kSecretToken = QStringLiteral("tok-7f3a9c-SECRET");
const QString kSecretPassword = QStringLiteral("pw-SECRET-密码");

// Flattens a model list into one string so a whole list can be checked with a single QCOMPARE.
// Models are joined by ';', and each is written as service/model/showName/priceRate/viewer. For
// example, model m1 of service s1, shown as M1, with rate 0.5 and viewer true, gives
// "s1/m1/M1/0.5/1". An empty list gives an empty string, which is what the failing rows expect.
QString describe(const QList<ServiceModel> &models)
{
    QStringList parts;
    for (const ServiceModel &m : models) {
        // The three-string arg fills %1 to %3 in one call. Each chained arg then replaces the
        // lowest marker left, so priceRate lands in %4 and the 1/0 viewer flag in %5.
        QString part = QStringLiteral("%1/%2/%3/%4/%5")
                           .arg(m.service, m.model, m.showName)
                           .arg(m.priceRate)
                           .arg(m.isViewer ? 1 : 0);
        // The jobs segment is appended only when the list is non-empty. A model without jobs
        // therefore keeps exactly five fields, as in "s/n//0/0".
        if (!m.jobs.isEmpty())
            part += QLatin1Char('/') + m.jobs.join(QLatin1Char('+'));
        parts << part;
    }
    return parts.join(QLatin1Char(';'));
}

// Every message an operation of the client may report.
bool isKnownMessage(const QString &message)
{
    // Built once on first call. Any error text outside this list fails
    // brokenRepliesEndInKnownErrors, so a new user-facing message in the client must be added here
    // too.
    static const QStringList known{
        QStringLiteral("网络连接失败，请检查网络"), QStringLiteral("请求超时，请稍后重试"),
        QStringLiteral("请求已取消"), QStringLiteral("服务器响应格式异常"), QStringLiteral("请求失败"),
        QStringLiteral("登录失败，请检查用户名和密码"), QStringLiteral("书目数据不是数组"),
        QStringLiteral("保存失败"), QStringLiteral("模型列表格式异常或为空"),
        QStringLiteral("模型列表中没有可用模型"), QStringLiteral("AI 返回内容为空"),
        QStringLiteral("AI 服务暂不可用"),
    };
    // Anchored at both ends, so only the bare fallback sentence with a three-digit status passes.
    // A status of 502 would match, but any appended text or body would not.
    static const QRegularExpression httpFallback(QStringLiteral("^服务器返回错误（HTTP \\d{3}）$"));
    // A message passes if it is one of the fixed texts or the HTTP fallback form.
    return known.contains(message) || httpFallback.match(message).hasMatch();
}

} // namespace

// QTest calls init before, and cleanup after, every test function and every data row. Each case
// therefore starts with an empty server (no routes, no recorded requests) and a client with no
// session or remembered model.
class TestEndpoints : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginRequestWireFormat();
    // Each name_data slot fills a table, and QTest runs the matching slot once per row, with
    // QFETCH reading that row's columns.
    void loginReply_data();
    void loginReply();
    void bookListReply_data();
    void bookListReply();
    void saveBooksRequestWireFormat();
    void saveBooksReply_data();
    void saveBooksReply();
    void modelListReply_data();
    void modelListReply();
    void imageChatRequestWireFormat();
    void largeImagesArriveWhole();
    void imageChatHeaders_data();
    void imageChatHeaders();
    void wordRequestWireFormat();
    void chatReply_data();
    void chatReply();
    void chatFallsBackToAnotherModelOnce();
    void chatFallbackGivesUp_data();
    void chatFallbackGivesUp();
    void brokenRepliesEndInKnownErrors_data();
    void brokenRepliesEndInKnownErrors();

private:
    // Owned by the fixture. Both are created in init and deleted in cleanup, so they are valid
    // only inside a test function.
    HttpTestServer *m_server = nullptr;
    ApiClient *m_client = nullptr;
};

void TestEndpoints::init()
{
    // A fresh server per case keeps routes, sequences and request counts from one row from leaking
    // into the next.
    m_server = new HttpTestServer;
    // A QVERIFY failure here makes QTest skip the test function for this row.
    QVERIFY(m_server->listen());
    // The client is built on the server's own base URL, so every request it makes lands on this
    // recorder.
    m_client = new ApiClient(m_server->baseUrl());
}

void TestEndpoints::cleanup()
{
    // The client is deleted before the server it points at.
    delete m_client;
    delete m_server;
}

void TestEndpoints::loginRequestWireFormat()
{
    // The reply carries a non-empty lowercase token, which is enough for the login to count as
    // successful.
    m_server->setRoute("POST", "/Login/v2", HttpReply::json(R"({"token":"t"})"));
    ResultCatcher<LoginInfo> caught;
    // The password argument is passed through untouched; the body below shows it sent exactly as
    // given.
    m_client->login(QStringLiteral("张三"), QStringLiteral("e10adc3949ba59abbe56e057f20f883e"),
                    QStringLiteral("墨笺学伴"), caught.callback());
    // With no arguments, wait returns once the first callback has arrived.
    QVERIFY(caught.wait());

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/Login/v2"));
    QCOMPARE(request.body, QByteArray(R"({"Password":"e10adc3949ba59abbe56e057f20f883e",)"
                                      R"("Station":"墨笺学伴","UserName":"张三"})"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    // No session exists yet, so no bearer header may be sent with the login.
    QVERIFY(!request.hasHeader("Authorization"));
    QVERIFY(caught.last().ok);
    // The reply has no station, so the result's station must come from the login argument.
    QCOMPARE(caught.last().value.station, QStringLiteral("墨笺学伴"));
}

void TestEndpoints::loginReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expireTime");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");

    const auto none = ErrorKind::None;
    // The capitalised key Token is accepted. The user name stays empty because the reply has none.
    QTest::newRow("capital Token, no user name")
        << QByteArray(R"({"Token":"T1"})") << true << "" << "T1" << "" << none << "";
    // The payload is a JSON string that itself holds an object. The client parses it a second time
    // to reach the token and user name.
    QTest::newRow("payload is a string holding an object")
        << QByteArray(R"({"status":0,"data":"{\"token\":\"T2\",\"userName\":\"李四\"}"})") << true
        << "李四" << "T2" << "" << none << "";
    // A status of "ok" counts as success and the payload is read from result. A numeric expireTime
    // comes back as its decimal text, "1700000000".
    QTest::newRow("payload string under a recognised status")
        << QByteArray(R"({"status":"ok","result":{"UserName":"王五","token":"T3","expireTime":1700000000}})")
        << true << "王五" << "T3" << "1700000000" << none << "";
    // An empty token is a failure even though the JSON is well formed. The server's own message is
    // passed on with kind Server.
    QTest::newRow("empty token with message")
        << QByteArray(R"({"token":"","message":"用户名或密码错误"})") << false << "" << "" << ""
        << ErrorKind::Server << "用户名或密码错误";
    // With neither a token nor a message, the fixed login-failure text is reported.
    QTest::newRow("empty token without message")
        << QByteArray(R"({"token":""})") << false << "" << "" << "" << ErrorKind::Server
        << "登录失败，请检查用户名和密码";
    // For this message the expected kind is Unauthorized. The failing-status row's message below
    // yields Server instead.
    QTest::newRow("no token, message naming missing rights")
        << QByteArray(R"({"message":"该账号无权登录"})") << false << "" << "" << ""
        << ErrorKind::Unauthorized << "该账号无权登录";
    // A well-formed array has the wrong shape, so it gives Server with the fixed text, not
    // BadData.
    QTest::newRow("array payload") << QByteArray("[]") << false << "" << "" << ""
                                   << ErrorKind::Server << "登录失败，请检查用户名和密码";
    // A status of 1 is a failure, and its message is reported as given.
    QTest::newRow("failing status") << QByteArray(R"({"status":1,"message":"账号已停用"})") << false
                                    << "" << "" << "" << ErrorKind::Server << "账号已停用";
    // A body that is not JSON at all is the only login row expected to give BadData.
    QTest::newRow("html page") << QByteArray("<html>oops</html>") << false << "" << "" << ""
                               << ErrorKind::BadData << "服务器响应格式异常";
}

void TestEndpoints::loginReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, userName);
    QFETCH(QString, token);
    QFETCH(QString, expireTime);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);

    m_server->setRoute("POST", "/Login/v2", HttpReply::json(body));
    ResultCatcher<LoginInfo> caught;
    m_client->login(QStringLiteral("u"), QStringLiteral("d"), QStringLiteral("站"), caught.callback());
    QVERIFY(caught.wait());
    const Result<LoginInfo> &result = caught.last();
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.error.kind, kind);
    QCOMPARE(result.error.message, message);
    // Value fields are compared only on success. On failing rows the expected values are empty and
    // unused.
    if (ok) {
        QCOMPARE(result.value.userName, userName);
        QCOMPARE(result.value.token, token);
        QCOMPARE(result.value.expireTime, expireTime);
        QCOMPARE(result.value.station, QStringLiteral("站"));
    }
}

// The text column holds the compact JSON array the client hands on. It stays empty when the call
// fails.
void TestEndpoints::bookListReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    // Surrounding and inner whitespace disappear, which shows the array is re-serialised rather
    // than passed through raw.
    QTest::newRow("bare array is passed on compact")
        << QByteArray(R"( [ {"BooksName" : "甲"} ] )") << true << QByteArray(R"([{"BooksName":"甲"}])")
        << "";
    QTest::newRow("object with books") << QByteArray(R"({"books":[{"BooksName":"乙"}]})") << true
                                       << QByteArray(R"([{"BooksName":"乙"}])") << "";
    // The list can sit under a capitalised Books key inside a data string, which is decoded as
    // JSON.
    QTest::newRow("books inside data string")
        << QByteArray(R"({"status":0,"data":"{\"Books\":[{\"BooksName\":\"丙\"}]}"})") << true
        << QByteArray(R"([{"BooksName":"丙"}])") << "";
    // An empty body counts as an empty list and becomes "[]".
    QTest::newRow("empty body") << QByteArray() << true << QByteArray("[]") << "";
    QTest::newRow("recognised status without data") << QByteArray(R"({"status":"ok"})") << true
                                                    << QByteArray("[]") << "";
    // Unlike the empty body, an object holding only an empty Books array is expected to fail with
    // the not-an-array message.
    QTest::newRow("empty Books and nothing else") << QByteArray(R"({"Books":[]})") << false
                                                  << QByteArray() << "书目数据不是数组";
    // A number where the list should be gives the not-an-array message rather than the format
    // message.
    QTest::newRow("number payload") << QByteArray(R"({"status":0,"data":5})") << false << QByteArray()
                                    << "书目数据不是数组";
    // A top-level JSON string that is not itself JSON gives the format message.
    QTest::newRow("json string of plain text") << QByteArray(R"("just text")") << false
                                               << QByteArray() << "服务器响应格式异常";
}

void TestEndpoints::bookListReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArray, text);
    QFETCH(QString, message);

    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(body));
    ResultCatcher<QByteArray> caught;
    m_client->getBooks(caught.callback());
    QVERIFY(caught.wait());
    // Book lists must be fetched with GET, not POST.
    QCOMPARE(m_server->lastRequest().method, QByteArray("GET"));
    QCOMPARE(caught.last().ok, ok);
    QCOMPARE(caught.last().value, text);
    QCOMPARE(caught.last().error.message, message);
}

void TestEndpoints::saveBooksRequestWireFormat()
{
    Lesson lesson;
    lesson.id = QStringLiteral("l1");
    lesson.name = QStringLiteral("春");
    Unit unit;
    unit.id = QStringLiteral("u1");
    unit.name = QStringLiteral("第一单元");
    unit.lessons = {lesson};
    Book book;
    // The type is left empty on purpose. The expected body still carries BooksType "语文", so the
    // client fills that in when the type is empty.
    book.type.clear();
    book.name = QStringLiteral("一上");
    book.remark = QStringLiteral("r");
    book.units = {unit};

    m_server->setRoute("POST", "/Scrivo/SaveBook", HttpReply::json(R"({"status":"ok"})"));
    ResultCatcher<bool> caught;
    // The session is user, token, station. The token becomes the bearer value checked below.
    m_client->setSession({QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("s")});
    m_client->saveBooks({book}, caught.callback());
    QVERIFY(caught.wait());
    QVERIFY(caught.last().ok);
    QVERIFY(caught.last().value);

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer t"));
    // The units are serialised to a JSON string stored in BooksContent, hence the escaped quotes.
    // Unset lesson fields go out as empty strings, keys are sorted, and names travel as LessonName
    // and UnitName.
    QCOMPARE(request.body,
             QByteArray(R"({"Books":[{"BooksContent":"[{\"Lessons\":[{\"Accumulation\":\"\",)"
                        R"(\"Content\":\"\",\"LessonName\":\"春\",\"ReadingWords\":\"\",)"
                        R"(\"Title\":\"\",\"WritingWords\":\"\",\"id\":\"l1\"}],)"
                        R"(\"UnitName\":\"第一单元\",\"id\":\"u1\"}]",)"
                        R"("BooksName":"一上","BooksType":"语文","Remark":"r"}]})"));
}

void TestEndpoints::saveBooksReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");

    // Even under a success status, a data value of false means the save was refused, with the
    // fixed save-failed text.
    QTest::newRow("status ok, data false") << QByteArray(R"({"status":"ok","data":false})") << false
                                           << ErrorKind::Server << "保存失败";
    // This expiry wording stays Server here. The same wording in a chat reply is expected to give
    // Unauthorized.
    QTest::newRow("data false with an expiry message is still Server")
        << QByteArray(R"({"status":0,"data":false,"message":"登录信息已过期"})") << false
        << ErrorKind::Server << "登录信息已过期";
    QTest::newRow("status ok") << QByteArray(R"({"status":"ok"})") << true << ErrorKind::None << "";
    // Without a status, data:false is not read as a refusal, and the call succeeds.
    QTest::newRow("data false without status: whole object is the value")
        << QByteArray(R"({"data":false})") << true << ErrorKind::None << "";
    QTest::newRow("empty body") << QByteArray() << true << ErrorKind::None << "";
    // A false status with its text under msg gives Unauthorized, with that text as the message.
    QTest::newRow("failing status") << QByteArray(R"({"status":false,"msg":"无权保存"})") << false
                                    << ErrorKind::Unauthorized << "无权保存";
    // A bare JSON true is well formed but not accepted as a reply, so it gives BadData.
    QTest::newRow("bare true is not JSON we accept")
        << QByteArray("true") << false << ErrorKind::BadData << "服务器响应格式异常";
}

void TestEndpoints::saveBooksReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);

    m_server->setRoute("POST", "/Scrivo/SaveBook", HttpReply::json(body));
    ResultCatcher<bool> caught;
    m_client->saveBooks({}, caught.callback());
    QVERIFY(caught.wait());
    QCOMPARE(m_server->lastRequest().body, QByteArray(R"({"Books":[]})"));
    QCOMPARE(caught.last().ok, ok);
    QCOMPARE(caught.last().error.kind, kind);
    QCOMPARE(caught.last().error.message, message);
}

void TestEndpoints::modelListReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("models"); // service/model/showName/rate/viewer[/jobs];...
    QTest::addColumn<QString>("message");

    // This fixture covers the pruning rules. Entries without a name are dropped, as are the
    // non-object entries 7 and 5, and a service without models adds nothing. Capitalised Name,
    // ModelInfos and PriceRate are read. A string "3" rate and a string "true" viewer come out as
    // 0 and false.
    const QByteArray services =
        R"([{"name":"s1","modelInfos":[{"name":"m1","showName":"M1","priceRate":0.5,"isViewer":true},)"
        R"({"showName":"no name"},{"Name":"m2","priceRate":"3","isViewer":"true"},7]},)"
        R"({"name":"s2"},5,{"Name":"s3","ModelInfos":[{"name":"m3","PriceRate":2}]}])";
    // Traced from the fixture: m1 keeps all fields; m2 has no showName, rate 0 and is not a
    // viewer; s3's m3 has rate 2.
    const QString expected = QStringLiteral("s1/m1/M1/0.5/1;s1/m2//0/0;s3/m3//2/0");
    QTest::newRow("bare array of services") << services << expected << "";
    QTest::newRow("wrapped in Services") << QByteArray(R"({"Services":)" + services + "}") << expected
                                         << "";
    QTest::newRow("under data with a status")
        << QByteArray(R"({"status":0,"data":)" + services + "}") << expected << "";
    // Only non-empty text entries of a jobs array are kept, so 3 and "" disappear. A Jobs value
    // that is a plain string yields no jobs.
    QTest::newRow("jobs, non-text entries dropped")
        << QByteArray(R"([{"name":"s","modelInfos":[{"name":"m","jobs":["words",3,"","lessonOcr"]},)"
                      R"({"name":"n","Jobs":"words"}]}])")
        << QStringLiteral("s/m//0/0/words+lessonOcr;s/n//0/0") << "";
    QTest::newRow("empty array") << QByteArray("[]") << "" << "模型列表格式异常或为空";
    QTest::newRow("object without services") << QByteArray(R"({"foo":1})") << ""
                                             << "模型列表格式异常或为空";
    // A nameless model and a service with no models leave nothing usable, which is a different
    // message from an empty list.
    QTest::newRow("no named model")
        << QByteArray(R"([{"name":"s","modelInfos":[{"showName":"x"}]},{"name":"t"}])") << ""
        << "模型列表中没有可用模型";
}

void TestEndpoints::modelListReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, models);
    QFETCH(QString, message);

    m_server->setRoute("GET", "/AI/v2/GetServiceModel", HttpReply::json(body));
    ResultCatcher<QList<ServiceModel>> caught;
    m_client->getServiceModels(caught.callback());
    QVERIFY(caught.wait());
    // A row succeeds exactly when it expects no message.
    QCOMPARE(caught.last().ok, message.isEmpty());
    QCOMPARE(describe(caught.last().value), models);
    QCOMPARE(caught.last().error.message, message);
    // Every model-list failure in these rows is BadData.
    if (!message.isEmpty())
        QCOMPARE(caught.last().error.kind, ErrorKind::BadData);
}

void TestEndpoints::imageChatRequestWireFormat()
{
    // The Message text "{}" is returned as a string and never parsed.
    m_server->setRoute("POST", "/AI/v2/Chat", HttpReply::json(R"({"Success":true,"Message":"{}"})"));
    ResultCatcher<QString> caught;
    m_client->chatWithImages(QStringLiteral("系统"), QStringLiteral("用户"),
                             {QStringLiteral("data:image/jpeg;base64,AAA"),
                              QStringLiteral("data:image/png;base64,BBB")},
                             ChatOptions(), caught.callback());
    QVERIFY(caught.wait());
    QVERIFY(caught.last().ok);
    QCOMPARE(caught.last().value, QStringLiteral("{}"));
    // The system prompt has one text part. The user prompt has its text first, then one Image part
    // per image in the given order, with the data URL unchanged.
    QCOMPARE(m_server->lastRequest().body,
             QByteArray(R"({"Prompts":[{"Parts":[{"PartContent":"系统","PartType":"Text"}],)"
                        R"("Role":"system"},{"Parts":[{"PartContent":"用户","PartType":"Text"},)"
                        R"({"PartContent":"data:image/jpeg;base64,AAA","PartType":"Image"},)"
                        R"({"PartContent":"data:image/png;base64,BBB","PartType":"Image"}],)"
                        R"("Role":"user"}]})"));
}

void TestEndpoints::largeImagesArriveWhole()
{
    // Two camera photos as data URLs, several megabytes each.
    const QString first = QStringLiteral("data:image/jpeg;base64,") + QString(8 * 1024 * 1024, u'A');
    const QString second = QStringLiteral("data:image/jpeg;base64,") + QString(6 * 1024 * 1024, u'B');
    m_server->setRoute("POST", "/AI/v2/Chat", HttpReply::json(R"({"Message":"ok"})"));
    ResultCatcher<QString> caught;
    m_client->chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {first, second}, {},
                             caught.callback());
    // The longer 60 s limit is for the upload of a body this size.
    QVERIFY(caught.wait(1, 60000));
    QVERIFY(caught.last().ok);

    // This reaches the second prompt (the user's), whose parts are the text and the two images.
    const QJsonArray parts = m_server->lastRequest()
                                 .json()
                                 .object()
                                 .value("Prompts")
                                 .toArray()
                                 .at(1)
                                 .toObject()
                                 .value("Parts")
                                 .toArray();
    // Comparing the full strings shows neither image was cut short or split.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(1).toObject().value("PartContent").toString(), first);
    QCOMPARE(parts.at(2).toObject().value("PartContent").toString(), second);
}

void TestEndpoints::imageChatHeaders_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("forceLimit");
    QTest::addColumn<int>("forceThink");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArrayList>("headers"); // "name=value", or "name" when absent

    // Empty service and model, a limit of 0 and a think value of -1 send none of the four headers.
    // A path without a leading slash still reaches /AI/v2/Chat.
    QTest::newRow("defaults send no model or allowance headers")
        << "" << "" << 0 << -1 << "AI/v2/Chat" << QByteArray("/AI/v2/Chat")
        << QByteArrayList{"!Y-ServiceName", "!Y-Model", "!Y-ForceLimit", "!Y-ForceThink"};
    // A limit of 0 is omitted but a think value of 0 is sent, so only -1 suppresses the think
    // header. An empty path falls back to /AI/v2/Chat.
    QTest::newRow("zero limit, zero think: only think")
        << "" << "" << 0 << 0 << "" << QByteArray("/AI/v2/Chat")
        << QByteArrayList{"!Y-ForceLimit", "Y-ForceThink=0"};
    // The space in the service name becomes %20. The model keeps '-', '.' and '~' as they are,
    // since these are unreserved in percent-encoding. The path selects /AI/v2/Ocr.
    QTest::newRow("service and model are percent-encoded")
        << "通义 千问" << "qwen-vl.max~1" << 8192 << 20 << "AI/v2/Ocr" << QByteArray("/AI/v2/Ocr")
        << QByteArrayList{"Y-ServiceName=%E9%80%9A%E4%B9%89%20%E5%8D%83%E9%97%AE",
                          "Y-Model=qwen-vl.max~1", "Y-ForceLimit=8192", "Y-ForceThink=20"};
}

void TestEndpoints::imageChatHeaders()
{
    QFETCH(QString, service);
    QFETCH(QString, model);
    QFETCH(int, forceLimit);
    QFETCH(int, forceThink);
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    QFETCH(QByteArrayList, headers);

    // A fallback answers any method and path, because the path differs between rows.
    m_server->setFallback(HttpReply::json(R"({"Message":"ok"})"));
    ChatOptions options;
    options.service = service;
    options.model = model;
    options.forceLimit = forceLimit;
    options.forceThink = forceThink;
    options.path = path;
    ResultCatcher<QString> caught;
    m_client->chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {}, options, caught.callback());
    QVERIFY(caught.wait());
    QVERIFY(caught.last().ok);

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.target, target);
    // An entry starting with '!' means that header must be absent. Any other entry is split at '='
    // into the header name and its exact expected value.
    for (const QByteArray &expected : headers) {
        if (expected.startsWith('!')) {
            QVERIFY2(!request.hasHeader(expected.mid(1)), expected.constData());
        } else {
            const QList<QByteArray> pair = expected.split('=');
            QCOMPARE(request.header(pair.at(0)), pair.at(1));
        }
    }
}

void TestEndpoints::wordRequestWireFormat()
{
    m_server->setRoute("POST", "/AI/v2/ScrivoWords", HttpReply::json(R"({"Message":"春：春天"})"));
    ResultCatcher<QString> caught;
    // Empty service and model arguments mean no model is chosen.
    m_client->generateWords(QStringLiteral("春风吹"), {QStringLiteral("春"), QStringLiteral("风")},
                            {}, {}, caught.callback());
    QVERIFY(caught.wait());
    QCOMPARE(caught.last().value, QStringLiteral("春：春天"));
    RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.body, QByteArray(R"({"Chars":["春","风"],"Context":"春风吹"})"));
    // When no options are given, word building sends a limit of 4096 and a think value of 100.
    // chatWithImages sends neither by default.
    QCOMPARE(request.header("Y-ForceLimit"), QByteArray("4096"));
    QCOMPARE(request.header("Y-ForceThink"), QByteArray("100"));
    QVERIFY(!request.hasHeader("Y-ServiceName"));
    QVERIFY(!request.hasHeader("Y-Model"));

    // The same catcher is reused, and wait(2) blocks until the second result has arrived.
    m_client->generateWords(QString(), {}, QStringLiteral("深度 求索"), QStringLiteral("chat/v3"),
                            caught.callback());
    QVERIFY(caught.wait(2));
    request = m_server->lastRequest();
    QCOMPARE(request.body, QByteArray(R"({"Chars":[],"Context":""})"));
    QCOMPARE(request.header("Y-ServiceName"), QByteArray("%E6%B7%B1%E5%BA%A6%20%E6%B1%82%E7%B4%A2"));
    // Unlike the unreserved characters in imageChatHeaders, '/' is encoded as %2F in the model
    // header.
    QCOMPARE(request.header("Y-Model"), QByteArray("chat%2Fv3"));
}

void TestEndpoints::chatReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");

    const auto none = ErrorKind::None;
    // The message is trimmed only to test for emptiness. Whitespace alone counts as no content,
    // giving AiContent.
    QTest::newRow("blank message") << QByteArray(R"({"Success":true,"Message":"  "})") << false << ""
                                   << ErrorKind::AiContent << "AI 返回内容为空";
    // A false Success with no text gives the fixed unavailable message with kind Server.
    QTest::newRow("success false without message") << QByteArray(R"({"Success":false})") << false
                                                   << "" << ErrorKind::Server << "AI 服务暂不可用";
    QTest::newRow("success false naming the model")
        << QByteArray(R"({"Success":false,"Message":"模型不存在"})") << false << ""
        << ErrorKind::Server << "模型不存在";
    // Lowercase success and message keys are read as well. This expiry wording maps to
    // Unauthorized.
    QTest::newRow("success false, expired login")
        << QByteArray(R"({"success":false,"message":"登录信息已过期"})") << false << ""
        << ErrorKind::Unauthorized << "登录信息已过期";
    // Only a boolean false fails, so the string "false" is treated as success and the message is
    // returned.
    QTest::newRow("success as a string counts as success")
        << QByteArray(R"({"Success":"false","Message":"好的"})") << true << "好的" << none << "";
    QTest::newRow("plain text under data with a status")
        << QByteArray(R"({"status":0,"data":"春天 春风"})") << true << "春天 春风" << none << "";
    // The text is returned untrimmed, spaces included.
    QTest::newRow("object under data, text untrimmed")
        << QByteArray(R"({"status":"ok","data":{"Message":" 词 "}})") << true << " 词 " << none << "";
    // An empty body, an array, and a status with no payload all end in AiContent.
    QTest::newRow("empty body") << QByteArray() << false << "" << ErrorKind::AiContent
                                << "AI 返回内容为空";
    QTest::newRow("array") << QByteArray("[1,2]") << false << "" << ErrorKind::AiContent
                           << "AI 返回内容为空";
    QTest::newRow("status without payload") << QByteArray(R"({"status":0})") << false << ""
                                            << ErrorKind::AiContent << "AI 返回内容为空";
}

void TestEndpoints::chatReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);

    // Word building reads its reply like a chat but never retries.
    m_server->setRoute("POST", "/AI/v2/ScrivoWords", HttpReply::json(body));
    ResultCatcher<QString> caught;
    m_client->generateWords(QStringLiteral("c"), {QStringLiteral("春")}, {}, {}, caught.callback());
    QVERIFY(caught.wait());
    QCOMPARE(caught.last().ok, ok);
    QCOMPARE(caught.last().value, text);
    QCOMPARE(caught.last().error.kind, kind);
    QCOMPARE(caught.last().error.message, message);
    // A single request shows word building neither fetches models nor retries, even after a
    // failing Success.
    QCOMPARE(m_server->requestCount(), 1);
}

void TestEndpoints::chatFallsBackToAnotherModelOnce()
{
    // The sequence hands these replies to successive Chat requests in order.
    m_server->setSequence("POST", "/AI/v2/Chat",
                          {HttpReply::json(R"({"Success":false,"Message":"所选服务不可用"})"),
                           HttpReply::json(R"({"Success":true,"Message":"答一"})"),
                           HttpReply::json(R"({"Success":true,"Message":"答二"})")});
    // The first chat fails with a message that leads the client to fetch models. The retry's
    // headers name a service and model taken from this list.
    m_server->setRoute(
        "GET", "/AI/v2/GetServiceModel",
        HttpReply::json(R"([{"name":"视觉","modelInfos":[{"name":"v","priceRate":0,"isViewer":true}]},)"
                        R"({"name":"文本","modelInfos":[{"name":"贵","priceRate":2},{"name":"免费","priceRate":0}]}])"));

    ResultCatcher<QString> caught;
    m_client->chat(QStringLiteral("系统"), QStringLiteral("问"), caught.callback());
    QVERIFY(caught.wait());
    QVERIFY(caught.last().ok);
    QCOMPARE(caught.last().value, QStringLiteral("答一"));

    const QList<RecordedRequest> requests = m_server->requests();
    // Expected order: first chat, model list, retried chat.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).path, QByteArray("/AI/v2/Chat"));
    // The first attempt names no model; only the retry does.
    QVERIFY(!requests.at(0).hasHeader("Y-Model"));
    QCOMPARE(requests.at(1).path, QByteArray("/AI/v2/GetServiceModel"));
    QCOMPARE(requests.at(2).path, QByteArray("/AI/v2/Chat"));
    QCOMPARE(requests.at(2).header("Y-ServiceName"), QByteArray("%E6%96%87%E6%9C%AC"));
    QCOMPARE(requests.at(2).header("Y-Model"), QByteArray("%E5%85%8D%E8%B4%B9"));
    // The retry resends the identical prompt body.
    QCOMPARE(requests.at(2).body, requests.at(0).body);
    QCOMPARE(requests.at(0).body,
             QByteArray(R"({"Prompts":[{"Parts":[{"PartContent":"系统","PartType":"Text"}],)"
                        R"("Role":"system"},{"Parts":[{"PartContent":"问","PartType":"Text"}],)"
                        R"("Role":"user"}]})"));

    // The chosen model stays for later chats.
    m_client->chat(QStringLiteral("系统"), QStringLiteral("再问"), caught.callback());
    QVERIFY(caught.wait(2));
    QCOMPARE(caught.last().value, QStringLiteral("答二"));
    QCOMPARE(m_server->requestCount(), 4);
    QCOMPARE(m_server->lastRequest().header("Y-Model"), QByteArray("%E5%85%8D%E8%B4%B9"));

    // A new server address forgets it.
    m_client->setBaseUrl(m_server->baseUrl());
    m_client->chat(QStringLiteral("系统"), QStringLiteral("三问"), caught.callback());
    QVERIFY(caught.wait(3));
    QVERIFY(!m_server->lastRequest().hasHeader("Y-Model"));
}

void TestEndpoints::chatFallbackGivesUp_data()
{
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<QByteArray>("modelList");
    QTest::addColumn<QByteArray>("secondReply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");

    // The only service has an empty name, so there is nothing to retry with. After two requests
    // the first failure's message is reported.
    QTest::newRow("no usable model: first failure reported")
        << QByteArray(R"({"Success":false,"Message":"模型不存在"})")
        << QByteArray(R"([{"name":"","modelInfos":[{"name":"m"}]}])") << QByteArray()
        << "模型不存在" << 2;
    // An empty model list also ends after two requests, reporting the first message.
    QTest::newRow("model list fails: first failure reported")
        << QByteArray(R"({"Success":false,"Message":"没有可用模型"})") << QByteArray("[]")
        << QByteArray() << "没有可用模型" << 2;
    // When the retry fails too, its message is reported and there is no third chat attempt, for
    // three requests in total.
    QTest::newRow("second model failure is not retried")
        << QByteArray(R"({"Success":false,"Message":"模型不存在"})")
        << QByteArray(R"([{"name":"s","modelInfos":[{"name":"m"}]}])")
        << QByteArray(R"({"Success":false,"Message":"模型无效"})") << "模型无效" << 3;
    // This message does not trigger a model fetch, so only the one chat request is made.
    QTest::newRow("other failures are not retried")
        << QByteArray(R"({"Success":false,"Message":"服务器繁忙"})") << QByteArray("[]")
        << QByteArray() << "服务器繁忙" << 1;
}

void TestEndpoints::chatFallbackGivesUp()
{
    QFETCH(QByteArray, firstReply);
    QFETCH(QByteArray, modelList);
    QFETCH(QByteArray, secondReply);
    QFETCH(QString, message);
    QFETCH(int, requests);

    m_server->setSequence("POST", "/AI/v2/Chat",
                          {HttpReply::json(firstReply), HttpReply::json(secondReply)});
    m_server->setRoute("GET", "/AI/v2/GetServiceModel", HttpReply::json(modelList));
    ResultCatcher<QString> caught;
    m_client->chat(QStringLiteral("s"), QStringLiteral("u"), caught.callback());
    QVERIFY(caught.wait());
    // Spinning the event loop briefly gives any stray second callback or extra request time to
    // show up before the counts are checked.
    test::spinEventLoop(50);
    QCOMPARE(caught.count(), 1);
    QVERIFY(!caught.last().ok);
    QCOMPARE(caught.last().error.message, message);
    QCOMPARE(m_server->requestCount(), requests);
}

void TestEndpoints::brokenRepliesEndInKnownErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("html error page") << 502
                                     << QByteArray("<html><head><title>502 Bad Gateway</title></head></html>");
    QTest::newRow("html with 200") << 200 << QByteArray("<!DOCTYPE html><p>维护中</p>");
    QTest::newRow("bare number") << 200 << QByteArray("12345");
    // 200000 unclosed brackets nest far deeper than any real reply.
    QTest::newRow("deeply nested arrays") << 200 << QByteArray(200000, '[');
    // 20000 nested data objects, correctly closed.
    QTest::newRow("deeply nested objects")
        << 200 << QByteArray("{\"data\":").repeated(20000) + "{}" + QByteArray(20000, '}');
    // Bytes that are not valid UTF-8, inside otherwise well-formed JSON.
    QTest::newRow("invalid utf-8") << 200 << QByteArray("{\"Message\":\"\xc3\x28\xa0\xa1\",\"token\":\"\xff\"}");
    QTest::newRow("invalid utf-8 on 500") << 500 << QByteArray("{\"message\":\"\xed\xa0\x80\"}");
    // 50 MiB bodies test that size alone still ends in one known error.
    QTest::newRow("50 MB of text") << 200 << QByteArray(50 * 1024 * 1024, 'x');
    QTest::newRow("50 MB JSON string") << 200 << '"' + QByteArray(50 * 1024 * 1024, 'y') + '"';
    // The object stops in the middle of a string value.
    QTest::newRow("truncated object") << 200 << QByteArray(R"({"status":0,"data":{"token":")");
}

void TestEndpoints::brokenRepliesEndInKnownErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // The fallback gives every route the same body, status and text/html content type.
    m_server->setFallback(HttpReply::text(body, status, "text/html"));
    // A session is set so that the token goes out with requests and could leak into error text.
    m_client->setSession({QStringLiteral("user"), kSecretToken, QStringLiteral("s")});

    ResultCatcher<LoginInfo> login;
    ResultCatcher<QByteArray> books;
    ResultCatcher<bool> save;
    ResultCatcher<QList<ServiceModel>> models;
    ResultCatcher<QString> chat;
    ResultCatcher<QString> words;
    ResultCatcher<QString> images;
    // All seven operations are started at once, so their replies are handled concurrently.
    m_client->login(QStringLiteral("user"), kSecretPassword, QStringLiteral("s"), login.callback());
    m_client->getBooks(books.callback());
    m_client->saveBooks({Book()}, save.callback());
    m_client->getServiceModels(models.callback());
    m_client->chat(QStringLiteral("s"), QStringLiteral("u"), chat.callback());
    m_client->generateWords(QStringLiteral("c"), {QStringLiteral("字")}, {}, {}, words.callback());
    m_client->chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {QStringLiteral("i")}, {},
                             images.callback());
    // Generous limits: seven 50 MB replies take a while on a busy machine.
    constexpr int kLimitMs = 180000;
    QVERIFY(login.wait(1, kLimitMs) && books.wait(1, kLimitMs) && save.wait(1, kLimitMs)
            && models.wait(1, kLimitMs) && chat.wait(1, kLimitMs) && words.wait(1, kLimitMs)
            && images.wait(1, kLimitMs));
    // Spinning the event loop again lets any duplicate callback arrive before the counts are
    // checked.
    test::spinEventLoop(50);

    const QList<AppError> errors{login.last().error, books.last().error, save.last().error,
                                 models.last().error, chat.last().error, words.last().error,
                                 images.last().error};
    const QList<int> counts{login.count(), books.count(), save.count(), models.count(),
                            chat.count(), words.count(), images.count()};
    // Every operation must answer exactly once, whether it succeeded or failed.
    for (int count : counts)
        QCOMPARE(count, 1);
    for (const AppError &error : errors) {
        if (error.kind == ErrorKind::None)
            continue; // this body happened to be acceptable to that operation
        // A message outside the known set would expose raw parser or body text, and the failure
        // shows which message it was.
        QVERIFY2(isKnownMessage(error.message), qPrintable(error.message));
        // Neither the token nor the password may appear in the message or the detail.
        for (const QString &secret : {kSecretToken, kSecretPassword}) {
            QVERIFY(!error.message.contains(secret));
            QVERIFY(!error.detail.contains(secret));
        }
        // Detail stays under 200 characters, so even a 50 MiB body is never copied into it.
        QVERIFY(error.detail.size() < 200);
    }
    // Once every callback has run, the client must have no request still in flight.
    QCOMPARE(m_client->pendingCount(), 0);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
