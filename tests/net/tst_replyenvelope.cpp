// Reply envelope rules, the error kind rule and the choice of a fallback
// model: pure functions over reply bodies and model lists.

#include "net/AiEndpoints.h"
#include "net/ReplyEnvelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace bw;

// Checks parseEnvelope, errorKindFor, pickFallbackModel and isModelSelectionError with Qt
// data-driven tests. Each _data slot fills a table, and the slot of the same name fetches each row
// by column name and compares it with the function's result. The compact helper turns any payload
// into bytes, so undefined, null, scalars and containers can all be compared. The model helper
// builds list entries, and this metatype declaration lets ErrorKind be a table column.
Q_DECLARE_METATYPE(bw::ErrorKind)

namespace {

// Arrays and objects become compact JSON, and undefined and null become those bare words so the
// two cases stay apart. Any other scalar is wrapped in a one-element array, because a
// QJsonDocument holds only an array or an object, so the string "x" compares as ["x"] and true
// compares as [true].
QByteArray compact(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isUndefined())
        return "undefined";
    if (value.isNull())
        return "null";
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

// Sets only service, name, rate and viewer flag, and leaves jobs at its default. The default
// service "svc" keeps an entry eligible unless a row passes an empty one.
ServiceModel model(const QString &name, double rate, bool viewer = false,
                   const QString &service = QStringLiteral("svc"))
{
    ServiceModel m;
    m.service = service;
    m.model = name;
    m.priceRate = rate;
    m.isViewer = viewer;
    return m;
}

} // namespace

class TestReplyEnvelope : public QObject {
    Q_OBJECT

private slots:
    void envelope_data();
    void envelope();
    void parseErrorCarriesParserDetail();
    void deeplyNestedAndBrokenBodiesFailCleanly_data();
    void deeplyNestedAndBrokenBodiesFailCleanly();
    void errorKind_data();
    void errorKind();
    void fallbackModel_data();
    void fallbackModel();
    void modelSelectionError_data();
    void modelSelectionError();
};

void TestReplyEnvelope::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("value"); // compact JSON of the payload
    QTest::addColumn<QString>("message");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("errorMessage");

    const auto none = ErrorKind::None;
    // An empty or blank body succeeds with a null value, while a missing payload member further
    // down gives undefined.
    QTest::newRow("empty body") << QByteArray() << true << QByteArray("null") << "" << none << "";
    QTest::newRow("white space only") << QByteArray(" \r\n\t ") << true << QByteArray("null") << ""
                                      << none << "";
    QTest::newRow("bare array") << QByteArray("[1,2]") << true << QByteArray("[1,2]") << "" << none
                                << "";
    // Status words are matched after trimming, so "OK " counts as success, and the data array
    // becomes the value.
    QTest::newRow("status OK with trailing space, data array")
        << QByteArray(R"({"status":"OK ","data":[{"a":1}]})") << true << QByteArray(R"([{"a":1}])")
        << "" << none << "";
    QTest::newRow("state 1 with msg fails as Server")
        << QByteArray(R"({"state":1,"msg":"出错了"})") << false << QByteArray("undefined")
        << "出错了" << ErrorKind::Server << "出错了";
    QTest::newRow("status false without message")
        << QByteArray(R"({"status":false})") << false << QByteArray("undefined") << ""
        << ErrorKind::Server << "请求失败";
    QTest::newRow("failure word naming an expired login")
        << QByteArray(R"({"status":"fail","message":"登录信息已过期，请重新登录"})") << false
        << QByteArray("undefined") << "登录信息已过期，请重新登录" << ErrorKind::Unauthorized
        << "登录信息已过期，请重新登录";
    // A failure status is overridden when data is a string that parses to a JSON object: the row
    // expects ok, that object as the value, and no error kind.
    QTest::newRow("failure status but data holds a JSON object")
        << QByteArray(R"({"status":"fail","data":"{\"x\":1}","message":"m"})") << true
        << QByteArray(R"({"x":1})") << "m" << none << "";
    // Data text that is not JSON keeps the failure but is still returned as the value, shown as
    // ["plain"]. With no message, the error falls back to the default failure text.
    QTest::newRow("failure status, data holds plain text")
        << QByteArray(R"({"status":"fail","data":"plain"})") << false << QByteArray(R"(["plain"])")
        << "" << ErrorKind::Server << "请求失败";
    QTest::newRow("whole body is a JSON string holding an array")
        << QByteArray(R"("[1,\"二\"]")") << true << QByteArray(R"([1,"二"])") << "" << none << "";
    // Three layers of JSON-encoded strings are unwrapped before the envelope is read, ending at
    // status 0 with data [3].
    QTest::newRow("string inside a string inside a string")
        << QByteArray(R"("\"{\\\"status\\\":0,\\\"data\\\":[3]}\"")") << true << QByteArray("[3]")
        << "" << none << "";
    // With no status-like member the body is not treated as an envelope, so the whole object is
    // the value.
    QTest::newRow("only a code member: whole object is the value")
        << QByteArray(R"({"code":500})") << true << QByteArray(R"({"code":500})") << "" << none
        << "";
    // Member names are matched regardless of case here (Status, Message).
    QTest::newRow("numeric status 0 succeeds, missing data is undefined")
        << QByteArray(R"({"Status":0,"Message":"好"})") << true << QByteArray("undefined") << "好"
        << none << "";
    // Statuses that are not a whole number within 32 bits are read as 0, which succeeds. Here
    // result serves as the payload member in the way data does.
    QTest::newRow("non-integral status number counts as 0")
        << QByteArray(R"({"status":0.5,"result":true})") << true << QByteArray("[true]") << ""
        << none << "";
    QTest::newRow("status beyond 32 bits counts as 0")
        << QByteArray(R"({"status":1e12,"result":1})") << true << QByteArray("[1]") << "" << none
        << "";
    QTest::newRow("status words ignore case")
        << QByteArray(R"({"status":" Success","result":"x"})") << true << QByteArray(R"(["x"])")
        << "" << none << "";
    QTest::newRow("status 'true' string succeeds")
        << QByteArray(R"({"status":"TRUE"})") << true << QByteArray("undefined") << "" << none << "";
    QTest::newRow("unknown status word fails")
        << QByteArray(R"({"status":"done","error":"坏了"})") << false << QByteArray("undefined")
        << "坏了" << ErrorKind::Server << "坏了";
    // An object-valued status is neither a number nor a word, so the body comes back whole.
    // QJsonObject keeps its keys sorted, which puts data before status in the expected bytes.
    QTest::newRow("status object is not recognised")
        << QByteArray(R"({"status":{},"data":[1]})") << true << QByteArray(R"({"data":[1],"status":{}})")
        << "" << none << "";
    // Status 2 is non-zero and fails, and the numeric message 42 becomes the text "42".
    QTest::newRow("numeric message becomes text")
        << QByteArray(R"({"status":2,"message":42})") << false << QByteArray("undefined") << "42"
        << ErrorKind::Server << "42";
    QTest::newRow("message naming missing rights")
        << QByteArray(R"({"status":-1,"message":"您无权访问"})") << false
        << QByteArray("undefined") << "您无权访问" << ErrorKind::Unauthorized << "您无权访问";
}

void TestReplyEnvelope::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArray, value);
    QFETCH(QString, message);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, errorMessage);

    const ReplyEnvelope envelope = parseEnvelope(body);
    QCOMPARE(envelope.ok, ok);
    QCOMPARE(compact(envelope.value), value);
    QCOMPARE(envelope.message, message);
    QCOMPARE(envelope.error.kind, kind);
    QCOMPARE(envelope.error.message, errorMessage);
    // Detail stays empty in every row of this table; the next test shows a parse failure filling
    // it.
    QVERIFY(envelope.error.detail.isEmpty());
}

void TestReplyEnvelope::parseErrorCarriesParserDetail()
{
    // A truncated object makes JSON parsing fail, which must give BadData, the fixed format
    // message and a non-empty parser detail.
    const ReplyEnvelope envelope = parseEnvelope("{\"a\":");
    QVERIFY(!envelope.ok);
    QCOMPARE(envelope.error.kind, ErrorKind::BadData);
    QCOMPARE(envelope.error.message, QStringLiteral("服务器响应格式异常"));
    QVERIFY(!envelope.error.detail.isEmpty());
}

void TestReplyEnvelope::deeplyNestedAndBrokenBodiesFailCleanly_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("bare number") << QByteArray("42");
    QTest::newRow("bare true") << QByteArray("true");
    QTest::newRow("bare null") << QByteArray("null");
    QTest::newRow("quoted number") << QByteArray(R"("42")");
    QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>502</body></html>");
    // Nesting 100000 levels of arrays, and 50000 levels of objects below, checks that parsing
    // returns at all.
    QTest::newRow("deeply nested arrays") << QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("deeply nested objects")
        << QByteArray("{\"a\":").repeated(50000) + "1" + QByteArray(50000, '}');
    QTest::newRow("invalid utf-8") << QByteArray("{\"message\":\"\xff\xfe\xc3\"}");
    QTest::newRow("lone quote") << QByteArray("\"");
    // The explicit size 3 is needed: built from a char pointer alone, the array would stop at the
    // first NUL and be empty, and an empty body succeeds.
    QTest::newRow("nul bytes") << QByteArray("\0\0\0", 3);
}

void TestReplyEnvelope::deeplyNestedAndBrokenBodiesFailCleanly()
{
    QFETCH(QByteArray, body);
    const ReplyEnvelope envelope = parseEnvelope(body);
    // Either a clean failure or a clean success; never a crash, never an
    // error without a message.
    if (!envelope.ok) {
        // Any failure on these bodies must be BadData with the format message, never another kind
        // and never an empty message.
        QCOMPARE(envelope.error.kind, ErrorKind::BadData);
        QCOMPARE(envelope.error.message, QStringLiteral("服务器响应格式异常"));
    }
}

void TestReplyEnvelope::errorKind_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("status");
    QTest::addColumn<ErrorKind>("kind");
    // HTTP 401 and 403 mean Unauthorized whatever the message says, and 500 with no message means
    // Server.
    QTest::newRow("401") << "" << 401 << ErrorKind::Unauthorized;
    QTest::newRow("403") << "随便" << 403 << ErrorKind::Unauthorized;
    QTest::newRow("500") << "" << 500 << ErrorKind::Server;
    // With status 0 or 500 the message decides: phrases about an expired login, missing rights or
    // the authorization header mark Unauthorized.
    QTest::newRow("expired login") << "登录信息已过期" << 0 << ErrorKind::Unauthorized;
    QTest::newRow("no right") << "无权操作" << 500 << ErrorKind::Unauthorized;
    QTest::newRow("missing authorization") << "缺少或无效的Authorization头" << 0
                                           << ErrorKind::Unauthorized;
    // The authorization match is case-sensitive, so the lower-case spelling falls through to
    // Server.
    QTest::newRow("authorization in other case") << "缺少或无效的authorization" << 0
                                                 << ErrorKind::Server;
    QTest::newRow("other message") << "服务器繁忙" << 0 << ErrorKind::Server;
}

void TestReplyEnvelope::errorKind()
{
    QFETCH(QString, message);
    QFETCH(int, status);
    QFETCH(ErrorKind, kind);
    QCOMPARE(errorKindFor(message, status), kind);
}

void TestReplyEnvelope::fallbackModel_data()
{
    QTest::addColumn<QList<ServiceModel>>("models");
    QTest::addColumn<QString>("expected"); // model name, empty for none

    // Viewers are skipped, and rate 0 beats every positive rate, even ones listed before it.
    QTest::newRow("free beats cheap, viewers skipped")
        << QList<ServiceModel>{model("viewer", 0, true), model("two", 2), model("half", 0.5),
                               model("free", 0)}
        << "free";
    QTest::newRow("lowest rate among paid") << QList<ServiceModel>{model("two", 2), model("half", 0.5)}
                                            << "half";
    // On equal rates the earlier entry is kept, so a later entry must be strictly cheaper to
    // replace it.
    QTest::newRow("equal rates keep the earlier")
        << QList<ServiceModel>{model("first", 1), model("second", 1)} << "first";
    // A negative rate is lower than zero and is picked over the free entry.
    QTest::newRow("negative rates count as free, lowest wins")
        << QList<ServiceModel>{model("zero", 0), model("minus", -1)} << "minus";
    // When every eligible entry is a viewer, the first viewer is returned regardless of rate: v1
    // at 3 beats v2 at 0.
    QTest::newRow("only viewers: first of them")
        << QList<ServiceModel>{model("v1", 3, true), model("v2", 0, true)} << "v1";
    // An empty service rules an entry out even at rate 0.
    QTest::newRow("entries without service are not usable")
        << QList<ServiceModel>{model("noservice", 0, false, ""), model("paid", 5)} << "paid";
    // An empty model name also rules an entry out, and the second entry is a viewer without a
    // service, so nothing is picked.
    QTest::newRow("nothing usable")
        << QList<ServiceModel>{model("", 0), model("x", 0, true, "")} << "";
    {
        // Entries whose jobs list lacks chat are skipped even when free, so paid, which offers
        // chat among other jobs, is picked at rate 4.
        ServiceModel dictionary = model("dictionary", 0);
        dictionary.jobs = {"words"};
        ServiceModel reader = model("reader", 0, true);
        reader.jobs = {"lessonOcr"};
        ServiceModel chatting = model("paid", 4);
        chatting.jobs = {"words", "chat"};
        QTest::newRow("models offered for other jobs than chat are skipped")
            << QList<ServiceModel>{dictionary, reader, chatting} << "paid";
        QTest::newRow("nothing that chats") << QList<ServiceModel>{dictionary, reader} << "";
    }
    QTest::newRow("empty list") << QList<ServiceModel>{} << "";
}

void TestReplyEnvelope::fallbackModel()
{
    QFETCH(QList<ServiceModel>, models);
    QFETCH(QString, expected);
    const std::optional<ServiceModel> picked = pickFallbackModel(models);
    // An empty expected name stands for no result, so presence is checked first and the name only
    // when a model was picked.
    QCOMPARE(picked.has_value(), !expected.isEmpty());
    if (picked)
        QCOMPARE(picked->model, expected);
}

void TestReplyEnvelope::modelSelectionError_data()
{
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("expected");
    // Server or AiContent errors whose message names a missing model or an unavailable or invalid
    // service or model count as model selection errors.
    QTest::newRow("server, model missing") << ErrorKind::Server << "模型不存在" << true;
    QTest::newRow("ai content, no models") << ErrorKind::AiContent << "当前没有可用模型" << true;
    QTest::newRow("server, chosen service") << ErrorKind::Server << "所选服务不可用" << true;
    QTest::newRow("server, invalid service") << ErrorKind::Server << "服务无效" << true;
    QTest::newRow("server, invalid model") << ErrorKind::Server << "模型无效" << true;
    // Unauthorized and Network never qualify, even with a matching message.
    QTest::newRow("unauthorized never") << ErrorKind::Unauthorized << "模型不存在" << false;
    QTest::newRow("network never") << ErrorKind::Network << "模型不存在" << false;
    QTest::newRow("other server message") << ErrorKind::Server << "服务器繁忙" << false;
}

void TestReplyEnvelope::modelSelectionError()
{
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);
    QFETCH(bool, expected);
    QCOMPARE(isModelSelectionError(AppError(kind, message)), expected);
}

QTEST_GUILESS_MAIN(TestReplyEnvelope)
#include "tst_replyenvelope.moc"
