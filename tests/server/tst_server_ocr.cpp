// The built-in offline text recognition "本地识别" of the companion server:
// pictures of a lesson page drawn here (clean, stored sideways with an EXIF
// orientation, photographed-looking) come back as the lesson JSON with the
// title and most of the text; what is not a JPEG, PNG or WebP picture is
// refused; a recognition over the bound is refused as busy while book
// requests go on being answered.

#include "LessonPages.h"
#include "ServerHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace bw::test;

namespace {

const QString kOfflineService = QStringLiteral("本地识别");
const QString kOfflineModel = QStringLiteral("tesseract-chi_sim");

// Builds the body the chat endpoint takes: a system prompt with one text part, then a user prompt
// whose first part is a fixed text request followed by one Image part per entry of images, in the
// given order. An empty list yields a user prompt with only the text part, and the "no picture"
// row relies on that.
QByteArray chatBody(const QStringList &images)
{
    QJsonArray userParts{QJsonObject{{"PartType", "Text"}, {"PartContent", "请识别所附图片中的课文内容。"}}};
    for (const QString &image : images)
        userParts.append(QJsonObject{{"PartType", "Image"}, {"PartContent", image}});
    const QJsonArray prompts{
        QJsonObject{{"Role", "system"},
                    {"Parts", QJsonArray{QJsonObject{{"PartType", "Text"}, {"PartContent", "角色=>语文教材录入助手"}}}}},
        QJsonObject{{"Role", "user"}, {"Parts", userParts}}};
    return QJsonDocument(QJsonObject{{"Prompts", prompts}}).toJson(QJsonDocument::Compact);
}

// The service name is percent-encoded because it is not ASCII and header values are bytes, while
// the model name is ASCII and goes as UTF-8. The tests here check no effect of Y-ForceLimit or
// Y-ForceThink.
Headers offlineModel()
{
    return {{"Y-ServiceName", QUrl::toPercentEncoding(kOfflineService)},
            {"Y-Model", kOfflineModel.toUtf8()},
            {"Y-ForceLimit", "8192"},
            {"Y-ForceThink", "100"}};
}

// The lesson in an answer, or an empty object when the answer is not one.
QJsonObject lessonOf(const HttpResult &result)
{
    const QJsonObject reply = result.data().toObject();
    // Success must be exactly JSON true. A missing field or false gives an empty object, so
    // callers test isEmpty and show the raw body when it fails.
    if (reply.value("Success") != QJsonValue(true))
        return {};
    // The lesson travels as a JSON string inside Message and is parsed a second time. Text that is
    // not a JSON object also ends as an empty object.
    return QJsonDocument::fromJson(reply.value("Message").toString().toUtf8()).object();
}

QString contentWithoutBreaks(const QJsonObject &lesson)
{
    // Paragraphs in content are separated by newlines. Dropping them lets content be compared
    // character for character with wholeText, which joins paragraphs with nothing between.
    return lesson.value("content").toString().remove(QLatin1Char('\n'));
}

QString wholeText()
{
    return rainyPathLesson().paragraphs.join(QString());
}

// A small JPEG whose frame header announces 60000 × 60000 pixels.
QByteArray jpegAnnouncingHugeSize()
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray jpeg = encodeForTest(small, "jpeg", 90);
    // indexOf finds the first FF C0 pair, the baseline frame header marker. After the two marker
    // bytes come a two-byte length and a one-byte precision, so the height starts at frame + 5 and
    // the width at frame + 7, each two bytes, big-endian.
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    for (const qsizetype at : {frame + 5, frame + 7}) {
        // 0xEA, 0x60 read big-endian is 234 × 256 + 96 = 60000, written into both height and
        // width, so the header announces 60000 × 60000 = 3.6 billion pixels. The scan data still
        // belongs to the 16 × 16 picture, so the upload stays small.
        jpeg[at] = char(0xEA);
        jpeg[at + 1] = char(0x60);
    }
    return jpeg;
}

} // namespace

// QTest runs the slots in declaration order. initTestCase starts one shared server and logs in
// once. The busy and switched-off cases start servers of their own with their own config, so the
// shared one keeps its defaults.
class TestServerOcr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Destroying the harness stops the shared server. m_http is left as it is, but no test runs
    // after this.
    void cleanupTestCase() { m_server.reset(); }
    void modelListOffersOfflineRecognition();
    void readsLessonPictures_data();
    void readsLessonPictures();
    void mergesSeveralPicturesInOrder();
    void refusesWhatIsNotAPagePicture_data();
    void refusesWhatIsNotAPagePicture();
    void busyBeyondTheBoundWhileBooksStayAvailable();
    void switchedOff();

private:
    HttpResult recognize(const QStringList &images);

    std::unique_ptr<ServerHarness> m_server;
    std::unique_ptr<HttpClient> m_http;
    Headers m_auth;
};

void TestServerOcr::initTestCase()
{
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->addUser("alice", "pw"));
    QVERIFY(m_server->start());
    m_http = std::make_unique<HttpClient>(m_server->baseUrl());
    m_auth = HttpClient::bearer(m_http->login("alice", "pw"));
}

HttpResult TestServerOcr::recognize(const QStringList &images)
{
    // The bearer header from login goes first, then the headers that choose the offline model.
    return m_http->post("AI/v2/Chat", chatBody(images), m_auth + offlineModel());
}

void TestServerOcr::modelListOffersOfflineRecognition()
{
    // The test depends on the list order: index 0 is the dictionary service and index 1 is the
    // offline recognizer.
    const QJsonArray services = m_http->get("AI/v2/GetServiceModel", m_auth).data().toArray();
    QCOMPARE(services.size(), 2);
    const QJsonObject offline = services.at(1).toObject();
    QCOMPARE(offline.value("name").toString(), kOfflineService);
    const QJsonObject model = offline.value("modelInfos").toArray().at(0).toObject();
    QCOMPARE(model.value("name").toString(), kOfflineModel);
    QVERIFY(!model.value("showName").toString().isEmpty());
    // A price rate of 0, and isViewer true, the same flag the upstream tests set on the model that
    // may receive pictures.
    QCOMPARE(model.value("priceRate"), QJsonValue(0));
    QCOMPARE(model.value("isViewer"), QJsonValue(true));
    // Offered for reading pages only; the dictionary for words only.
    QCOMPARE(model.value("jobs").toArray(), QJsonArray{"lessonOcr"});
    const QJsonObject dictionary = services.at(0).toObject().value("modelInfos").toArray().at(0).toObject();
    QCOMPARE(dictionary.value("jobs").toArray(), QJsonArray{"words"});
}

void TestServerOcr::readsLessonPictures_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<double>("minimumAccuracy");
    // One page is rendered and then sent three ways. The photographed row allows 0.8 instead of
    // 0.9 because the degraded picture reads less well, and it also proves the server takes bare
    // Base64 besides data URLs.
    const QImage page = renderLessonPage(rainyPathLesson());
    QTest::newRow("clean PNG") << dataUrl(encodeForTest(page, "png"), "image/png") << 0.9;
    QTest::newRow("sideways JPEG with EXIF orientation")
        << dataUrl(sidewaysJpegWithOrientation(page), "image/jpeg") << 0.9;
    // As the client sends pictures to models named glm: bare Base64.
    QTest::newRow("photographed JPEG, bare Base64")
        << QString::fromLatin1(encodeForTest(photographed(page), "jpeg", 80).toBase64()) << 0.8;
}

void TestServerOcr::readsLessonPictures()
{
    QFETCH(QString, image);
    QFETCH(double, minimumAccuracy);
    const HttpResult result = recognize({image});
    QCOMPARE(result.status, 200);
    const QJsonObject lesson = lessonOf(result);
    QVERIFY2(!lesson.isEmpty(), result.body.constData());
    QCOMPARE(lesson.value("title").toString(), rainyPathTitle());
    QCOMPARE(lesson.value("name").toString(), QStringLiteral("1 ") + rainyPathTitle());
    // characterAccuracy gives a fraction that is printed times 100, so 0.93 shows as 93.0 %.
    const double accuracy = characterAccuracy(wholeText(), contentWithoutBreaks(lesson));
    qInfo("%s: %.1f %% of the text's characters read correctly", QTest::currentDataTag(), accuracy * 100);
    QVERIFY2(accuracy >= minimumAccuracy, qPrintable(lesson.value("content").toString()));
    // Three newlines mean four paragraphs, so the paragraph split is checked apart from the
    // character accuracy.
    QCOMPARE(lesson.value("content").toString().count(QLatin1Char('\n')), 3); // four paragraphs
    // The writing words are checked loosely: spaces are removed, and a score of at least 0.6
    // against the five expected characters is enough.
    QVERIFY(characterAccuracy(QStringLiteral("雨早路花高"),
                              lesson.value("writingWords").toString().remove(QLatin1Char(' ')))
            >= 0.6);
    QVERIFY(!lesson.value("readingWords").toString().isEmpty());
    // The first warning has to name the offline recognition, so the client can tell this lesson
    // was not read by an AI model.
    QVERIFY(lesson.value("warnings").toArray().at(0).toString().contains(QStringLiteral("离线识别")));
}

void TestServerOcr::mergesSeveralPicturesInOrder()
{
    const QList<LessonPage> pages = rainyPathOverTwoPages();
    const HttpResult result = recognize({dataUrl(encodeForTest(renderLessonPage(pages.at(0)), "png"), "image/png"),
                                         dataUrl(encodeForTest(renderLessonPage(pages.at(1)), "png"), "image/png")});
    const QJsonObject lesson = lessonOf(result);
    QVERIFY2(!lesson.isEmpty(), result.body.constData());
    QCOMPARE(lesson.value("title").toString(), rainyPathTitle());
    const QString content = lesson.value("content").toString();
    QVERIFY2(characterAccuracy(wholeText(), QString(content).remove(QLatin1Char('\n'))) >= 0.9, qPrintable(content));
    // The first phrase lies on the first page and the second on the second page, so their order in
    // content shows the pictures were merged in the order sent.
    QVERIFY(content.indexOf(QStringLiteral("小兔子")) < content.indexOf(QStringLiteral("太阳越升越高")));
    QVERIFY(!lesson.value("writingWords").toString().isEmpty());
}

void TestServerOcr::refusesWhatIsNotAPagePicture_data()
{
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QImage tiny(8, 8, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    // Only the six-byte GIF signature plus 40 zero bytes. This is enough to be told apart by
    // content, and the "GIF bytes called PNG" row shows the server judges the bytes, not the
    // declared type.
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(40, '\0');
    QTest::newRow("no picture") << QStringList() << 400 << QStringLiteral("请附上图片");
    QTest::newRow("GIF") << QStringList{dataUrl(gif, "image/gif")} << 400
                         << QStringLiteral("只支持 JPEG、PNG 或 WebP 格式的图片");
    QTest::newRow("GIF bytes called PNG") << QStringList{dataUrl(gif, "image/png")} << 400
                                          << QStringLiteral("只支持 JPEG、PNG 或 WebP 格式的图片");
    QTest::newRow("BMP as bare Base64") << QStringList{QString::fromLatin1(encodeForTest(tiny, "bmp").toBase64())}
                                        << 400 << QStringLiteral("只支持 JPEG、PNG 或 WebP 格式的图片");
    // The first picture is valid and the second is not Base64, so the message has to name picture
    // 2. Pictures are counted from 1.
    QTest::newRow("not Base64") << QStringList{dataUrl(encodeForTest(tiny, "png"), "image/png"), "这不是图片"}
                                << 400 << QStringLiteral("第 2 张图片：图片数据无法读取");
    QTest::newRow("link instead of data") << QStringList{"https://example.org/page.png"} << 400
                                          << QStringLiteral("图片数据无法读取");
    // Eleven copies of a valid picture, one over the limit the message names.
    QTest::newRow("too many pictures") << QStringList(11, dataUrl(encodeForTest(tiny, "png"), "image/png")) << 400
                                       << QStringLiteral("最多读取 10 张图片");
    // Rows with status 200 pass the checks made before reading and fail only while decoding. They
    // are answered as an unsuccessful chat rather than an HTTP error, unlike the 400 rows.
    QTest::newRow("cut-off PNG") << QStringList{dataUrl(encodeForTest(tiny, "png").left(30), "image/png")} << 200
                                 << QStringLiteral("第 1 张图片：图片已损坏，无法读取");
    QTest::newRow("JPEG announcing 3.6 gigapixels") << QStringList{dataUrl(jpegAnnouncingHugeSize(), "image/jpeg")}
                                                    << 200 << QStringLiteral("图片尺寸过大（60000 × 60000）");
    // WebP is read: an empty page is answered, not refused.
    QTest::newRow("blank WebP") << QStringList{dataUrl(encodeForTest(tiny, "webp"), "image/webp")} << 200
                                << QStringLiteral("没有从图片中识别出文字");
}

void TestServerOcr::refusesWhatIsNotAPagePicture()
{
    QFETCH(QStringList, images);
    QFETCH(int, status);
    QFETCH(QString, message);
    const HttpResult result = recognize(images);
    QCOMPARE(result.status, status);
    // For 400 the text comes from the error message of the HTTP result. For 200 it comes from the
    // Message field of the reply, whose Success must then be false.
    const QString text = status == 200 ? result.data().toObject().value("Message").toString() : result.message();
    if (status == 200)
        QCOMPARE(result.data().toObject().value("Success"), QJsonValue(false));
    QVERIFY2(text.contains(message), qPrintable(text));
}

void TestServerOcr::busyBeyondTheBoundWhileBooksStayAvailable()
{
    ServerHarness server;
    // One recognition at a time and no queue, so any second recognition is refused at once instead
    // of waiting.
    server.setConfig({{"ocr", QJsonObject{{"maxRunning", 1}, {"maxWaiting", 0}}}});
    QVERIFY(server.addUser("bob", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("bob", "pw"));
    const QString page = dataUrl(encodeForTest(renderLessonPage(rainyPathLesson()), "png"), "image/png");

    // Four pictures keep the one reader busy for a while.
    QNetworkRequest request(QUrl(http.url("AI/v2/Chat")));
    request.setRawHeader("Content-Type", "application/json");
    for (const auto &header : auth + offlineModel())
        request.setRawHeader(header.first, header.second);
    // The request is posted directly on the network manager so the test goes on without waiting
    // for the answer, which http.post would do.
    QNetworkReply *reading = http.manager().post(request, chatBody(QStringList(4, page)));
    bool sent = false;
    connect(reading, &QNetworkReply::uploadProgress, this,
            [&sent](qint64 done, qint64 total) { sent = sent || (total > 0 && done == total); });
    QTRY_VERIFY(sent);
    // Gives the server time to take the request into its one reader before the second recognition
    // arrives. This is a timing assumption.
    QTest::qWait(100);

    // The one reader is taken: a second recognition is refused at once, and
    // book requests are answered while the page is being read.
    const HttpResult second = http.post("AI/v2/Chat", chatBody({page}), auth + offlineModel());
    QCOMPARE(second.data().toObject().value("Success"), QJsonValue(false));
    QCOMPARE(second.data().toObject().value("Message").toString(), QStringLiteral("本地识别正忙，请稍后再试"));
    const HttpResult books = http.get("Scrivo/GetBooks", auth);
    QCOMPARE(books.status, 200);
    // Still unfinished after the book list came back, which shows the book request did not wait
    // for the recognition.
    QVERIFY(!reading->isFinished());

    // collect waits for the first reply. The first reading still succeeds after the refusal.
    const HttpResult first = collect(reading);
    QCOMPARE(lessonOf(first).value("title").toString(), rainyPathTitle());
}

void TestServerOcr::switchedOff()
{
    ServerHarness server;
    // Recognition off: the model list shrinks to the dictionary, and a chat naming the offline
    // model gets the message for an unavailable service.
    server.setConfig({{"ocr", QJsonObject{{"enabled", false}}}});
    QVERIFY(server.addUser("carol", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("carol", "pw"));
    const QJsonArray services = http.get("AI/v2/GetServiceModel", auth).data().toArray();
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.at(0).toObject().value("name").toString(), QStringLiteral("本地词典"));
    QImage tiny(8, 8, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    const HttpResult result =
        http.post("AI/v2/Chat", chatBody({dataUrl(encodeForTest(tiny, "png"), "image/png")}), auth + offlineModel());
    QCOMPARE(result.data().toObject().value("Message").toString(), QStringLiteral("所选服务不可用"));
}

QTEST_MAIN(TestServerOcr)
#include "tst_server_ocr.moc"
