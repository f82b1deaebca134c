// The lesson OCR service against a real local HTTP peer through the real API
// client: model resolution, the request it sends, the single retry, the
// upload limit, failures, and recognitions that are superseded, cancelled or
// outlived by their service.

#include "ai/ImagePreparation.h"
#include "ai/LessonOcrService.h"

#include "app/SettingsStore.h"
#include "net/ApiClient.h"

#include "TestImages.h"
#include "support/HttpTestServer.h"
#include "support/ResultCatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

Q_DECLARE_METATYPE(bw::ErrorKind)

namespace {

const QByteArray kModelsPath = "/AI/v2/GetServiceModel";
const QByteArray kChatPath = "/AI/v2/Chat";
const QString kUserPrompt = QStringLiteral("请识别所附图片中的课文内容，按标准结果格式输出 JSON。");
const QString kReminder = QStringLiteral("上一次返回不是有效 JSON，请只输出标准结果格式的 JSON。");
const QString kLessonAnswer = QStringLiteral(
    R"(```json
{"name":"1 春天","title":"春天","content":"春天来了。","readingWords":"春 天","writingWords":"春","accumulation":"","warnings":["第二张图片较暗"]}
```)");

// Mimics a successful AI reply from the server: the model's text travels in Message next to
// Success true.
HttpReply aiReply(const QString &text)
{
    return HttpReply::json(QJsonDocument(QJsonObject{{QStringLiteral("Success"), true},
                                                     {QStringLiteral("Message"), text}})
                               .toJson(QJsonDocument::Compact));
}

// Same envelope with Success false; the message is what the caller is expected to see.
HttpReply aiFailure(const QString &message)
{
    return HttpReply::json(QJsonDocument(QJsonObject{{QStringLiteral("Success"), false},
                                                     {QStringLiteral("Message"), message}})
                               .toJson(QJsonDocument::Compact));
}

QJsonObject modelInfo(const QString &name, const QString &showName, double rate, bool viewer)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("showName"), showName},
                       {QStringLiteral("priceRate"), rate},
                       {QStringLiteral("isViewer"), viewer}};
}

// A paid vision model, a free one, and a free text model that must not win.
HttpReply modelList()
{
    // One service whose models are ordered paid vision model, free vision model, then a text model
    // with a lower price rate and isViewer false.
    const QJsonArray services{QJsonObject{
        {QStringLiteral("name"), QStringLiteral("svc")},
        {QStringLiteral("modelInfos"),
         QJsonArray{modelInfo(QStringLiteral("vision-pro"), QStringLiteral("专业识图"), 2, true),
                    modelInfo(QStringLiteral("vision-lite"), QStringLiteral("轻量识图"), 0, true),
                    modelInfo(QStringLiteral("text-free"), {}, -1, false)}}}};
    return HttpReply::json(QJsonDocument(services).toJson(QJsonDocument::Compact));
}

// The server delays this reply until releaseHeld, so a test can act while the request is
// outstanding.
HttpReply held(HttpReply reply)
{
    reply.hold = true;
    return reply;
}

// The prompts of a recorded chat request: system text, user text, images.
struct ChatPrompt {
    QString system;
    QString user;
    QStringList images;
};

// Expects exactly two prompt messages and returns an empty prompt otherwise. The system text is
// the first part of the first message.
ChatPrompt promptOf(const RecordedRequest &request)
{
    ChatPrompt prompt;
    const QJsonArray messages = request.json().object().value(QStringLiteral("Prompts")).toArray();
    if (messages.size() != 2)
        return prompt;
    prompt.system = messages[0].toObject()[QStringLiteral("Parts")].toArray()[0].toObject()
                        [QStringLiteral("PartContent")].toString();
    const QJsonArray parts = messages[1].toObject()[QStringLiteral("Parts")].toArray();
    for (const QJsonValue &part : parts) {
        const QJsonObject object = part.toObject();
        // A Text part sets the user text (the last one wins), and every other part is taken as an
        // image.
        if (object[QStringLiteral("PartType")].toString() == QStringLiteral("Text"))
            prompt.user = object[QStringLiteral("PartContent")].toString();
        else
            prompt.images.append(object[QStringLiteral("PartContent")].toString());
    }
    return prompt;
}

LessonOcrSource memorySource(const QImage &image, const QString &name = QStringLiteral("相机照片"))
{
    return LessonOcrSource{{}, image, name};
}

} // namespace

class TestLessonOcrService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void systemPromptIsTheFixedInstruction();
    void recognizeSendsPicturesToTheCheapestVisionModel();
    void configuredModelIsUsedWithoutTheList_data();
    void configuredModelIsUsedWithoutTheList();
    void unusableAnswerIsRetriedOnceWithMoreRoom_data();
    void unusableAnswerIsRetriedOnceWithMoreRoom();
    void totalUploadIsLimited();
    void failuresReachTheCaller_data();
    void failuresReachTheCaller();
    void onlyTheLatestRecognitionCallsBack();
    void requestModelsCachesUntilForced();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<LessonOcrService> m_service;
};

// Every test gets a fresh directory, server, client, settings and service, so cached model lists
// and held replies never carry over between tests.
void TestLessonOcrService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_server->setRoute("GET", kModelsPath, modelList());
    m_server->setRoute("POST", kChatPath, aiReply(kLessonAnswer));
    // The client talks to the local server's address, so every request below is served by the
    // routes set here.
    m_api = std::make_unique<ApiClient>(m_server->baseUrl());
    m_settings = std::make_unique<SettingsStore>(m_dir->path());
    m_service = std::make_unique<LessonOcrService>(m_api.get(), m_settings.get());
}

void TestLessonOcrService::cleanup()
{
    // The service holds raw pointers to the client and settings, so it is destroyed first.
    m_service.reset();
    m_settings.reset();
    m_api.reset();
    m_server.reset();
    m_dir.reset();
}

void TestLessonOcrService::systemPromptIsTheFixedInstruction()
{
    // The prompt is 410 characters in 15 lines; because it ends with a line break, the split
    // leaves an empty last line.
    QCOMPARE(OCR_SYSTEM_PROMPT.size(), 410);
    const QStringList lines = OCR_SYSTEM_PROMPT.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 15);
    QVERIFY(lines.last().isEmpty());
    QCOMPARE(lines[0], QStringLiteral("角色=>语文教材录入助手"));
    QCOMPARE(lines[6], QStringLiteral("- \u201C识字表\u201D和\u201C写字表\u201D只输出汉字，按原文顺序去重，用空格分隔，不要拼音；"));
    const QJsonDocument templateDocument = QJsonDocument::fromJson(lines[13].toUtf8());
    // keys() returns the keys sorted, so the template's own key order does not matter here.
    QCOMPARE(templateDocument.object().keys(),
             QStringList({"accumulation", "content", "name", "readingWords", "title", "warnings",
                          "writingWords"}));
}

void TestLessonOcrService::recognizeSendsPicturesToTheCheapestVisionModel()
{
    const QString pngPath = m_dir->filePath(QStringLiteral("page2.png"));
    QVERIFY(photoLikeImage(300, 200).save(pngPath, "PNG"));

    ResultCatcher<LessonOcrDraft> done;
    m_service->recognize({memorySource(photoLikeImage(640, 480)), LessonOcrSource{pngPath, {}, {}}},
                         done.callback());
    // Nothing has called back yet when recognize returns: the result always arrives through the
    // event loop.
    QCOMPARE(done.count(), 0);
    QVERIFY(done.wait());

    QVERIFY2(done.last().ok, qPrintable(done.last().error.message));
    QCOMPARE(done.last().value.name, QStringLiteral("1 春天"));
    QCOMPARE(done.last().value.warnings, QStringList{QStringLiteral("第二张图片较暗")});
    // The free vision model wins over the paid one, and the text model is skipped despite its
    // lower rate; the label is its show name plus the free suffix.
    QCOMPARE(m_service->lastModelLabel(), QStringLiteral("轻量识图（免费）"));

    QCOMPARE(m_server->requestCount(kModelsPath), 1);
    QCOMPARE(m_server->requestCount(kChatPath), 1);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.header("Y-ServiceName"), QByteArray("svc"));
    QCOMPARE(request.header("Y-Model"), QByteArray("vision-lite"));
    // The first attempt asks for a limit of 8192 and a think value of 100.
    QCOMPARE(request.header("Y-ForceLimit"), QByteArray("8192"));
    QCOMPARE(request.header("Y-ForceThink"), QByteArray("100"));

    const ChatPrompt prompt = promptOf(request);
    QCOMPARE(prompt.system, OCR_SYSTEM_PROMPT);
    QCOMPARE(prompt.user, kUserPrompt);
    QCOMPARE(prompt.images.size(), 2);
    // Images are sent in source order, memory picture first and file second, each at its own size
    // since both are under the bound.
    const QList<QSize> sizes{QSize(640, 480), QSize(300, 200)};
    for (int i = 0; i < 2; ++i) {
        const QString prefix = QStringLiteral("data:image/jpeg;base64,");
        QVERIFY(prompt.images[i].startsWith(prefix));
        const QImage sent = QImage::fromData(
            QByteArray::fromBase64(prompt.images[i].mid(prefix.size()).toLatin1()), "JPEG");
        QCOMPARE(sent.size(), sizes[i]);
    }

    // The model list is remembered for the next recognition.
    m_service->recognize({memorySource(photoLikeImage(64, 64))}, done.callback());
    // The second result arrives without a second model list request, showing the list was kept.
    QVERIFY(done.wait(2));
    QCOMPARE(m_server->requestCount(kModelsPath), 1);
}

void TestLessonOcrService::configuredModelIsUsedWithoutTheList_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("sentModel");
    QTest::addColumn<int>("listRequests");
    QTest::addColumn<bool>("bareBase64");
    QTest::addColumn<QString>("label");

    // A GLM model on this service gets bare Base64 images; other models get data URLs, and a
    // configured model skips the list.
    QTest::newRow("fixed GLM model: bare Base64, no list")
        << QStringLiteral("zhipu") << QStringLiteral("GLM-4V-Flash") << QByteArray("GLM-4V-Flash")
        << 0 << true << QStringLiteral("GLM-4V-Flash（免费）");
    QTest::newRow("fixed other model: data URL, no list")
        << QStringLiteral("qwen") << QStringLiteral("qwen-vl-max") << QByteArray("qwen-vl-max") << 0
        << false << QStringLiteral("qwen-vl-max（免费）");
    // An empty model name falls back to the automatic choice from the list, even with a service
    // set.
    QTest::newRow("service without model: automatic choice")
        << QStringLiteral("zhipu") << QString() << QByteArray("vision-lite") << 1 << false
        << QStringLiteral("轻量识图（免费）");
}

void TestLessonOcrService::configuredModelIsUsedWithoutTheList()
{
    QFETCH(QString, service);
    QFETCH(QString, model);
    QFETCH(QByteArray, sentModel);
    QFETCH(int, listRequests);
    QFETCH(bool, bareBase64);
    QFETCH(QString, label);

    m_settings->setOcrService(service);
    m_settings->setOcrModel(model);
    ResultCatcher<LessonOcrDraft> done;
    m_service->recognize({memorySource(photoLikeImage(120, 90))}, done.callback());
    QCOMPARE(done.count(), 0);
    QVERIFY(done.wait());
    QVERIFY(done.last().ok);
    QCOMPARE(m_server->requestCount(kModelsPath), listRequests);
    QCOMPARE(m_server->lastRequest().header("Y-Model"), sentModel);
    QCOMPARE(m_service->lastModelLabel(), label);

    const QString image = promptOf(m_server->lastRequest()).images.value(0);
    QCOMPARE(!image.startsWith(QStringLiteral("data:")), bareBase64);
    // For a data URL, the Base64 text is everything after the first comma.
    const QString base64 = bareBase64 ? image : image.section(QLatin1Char(','), 1);
    QCOMPARE(QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "JPEG").size(),
             QSize(120, 90));
}

void TestLessonOcrService::unusableAnswerIsRetriedOnceWithMoreRoom_data()
{
    QTest::addColumn<QString>("secondAnswer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("second answer usable") << kLessonAnswer << true << ErrorKind::None << QString();
    QTest::newRow("prose twice")
        << QStringLiteral("图片中是一篇课文。").repeated(600) << false << ErrorKind::BadData
        << QStringLiteral("AI 返回内容不是有效 JSON");
    QTest::newRow("empty lesson twice")
        << QStringLiteral(R"({"name":"","title":"","content":"","warnings":["看不清"]})") << false
        << ErrorKind::AiContent << QStringLiteral("AI 未识别出课文内容，请确认图片清晰后重试");
}

void TestLessonOcrService::unusableAnswerIsRetriedOnceWithMoreRoom()
{
    QFETCH(QString, secondAnswer);
    QFETCH(bool, ok);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);

    // The first reply is prose, so a second request is always made; the rows vary only what that
    // second reply contains.
    m_server->setSequence("POST", kChatPath,
                          {aiReply(QStringLiteral("抱歉，我只能描述图片：一本打开的语文书。")),
                           aiReply(secondAnswer)});
    ResultCatcher<LessonOcrDraft> done;
    m_service->recognize({memorySource(photoLikeImage(200, 150))}, done.callback());
    QVERIFY(done.wait());
    // Waiting a while longer shows that no second callback follows the first.
    test::spinEventLoop(100);
    QCOMPARE(done.count(), 1);
    QCOMPARE(m_server->requestCount(kChatPath), 2);

    const QList<RecordedRequest> requests = m_server->requests();
    const RecordedRequest first = requests[requests.size() - 2];
    const RecordedRequest second = requests.last();
    QCOMPARE(first.header("Y-ForceLimit"), QByteArray("8192"));
    // The retry doubles the limit from 8192 to 16384 and keeps the think value.
    QCOMPARE(second.header("Y-ForceLimit"), QByteArray("16384"));
    QCOMPARE(second.header("Y-ForceThink"), QByteArray("100"));
    // The reminder is added after the unchanged user prompt, separated by a line feed.
    QCOMPARE(promptOf(second).user, kUserPrompt + QLatin1Char('\n') + kReminder);
    // The pictures are reused, not prepared again.
    QCOMPARE(promptOf(second).images, promptOf(first).images);

    QCOMPARE(done.last().ok, ok);
    if (!ok) {
        QCOMPARE(done.last().error.kind, kind);
        QCOMPARE(done.last().error.message, message);
        QCOMPARE(done.last().error.detail, secondAnswer.left(4000));
    }
}

void TestLessonOcrService::totalUploadIsLimited()
{
    // Noise this size encodes to about 2.4 MB; four of them pass 9 MiB.
    const QImage noise = noiseImage(1640, 1640);
    const Result<PreparedImage> one = prepareImage(memorySource(noise));
    QVERIFY(one.ok);
    // Checks that one picture is over a quarter of the upload limit and three fit, so four must
    // exceed it and three must pass.
    QVERIFY2(one.value.bytes.size() > kMaxOcrUploadBytes / 4
                 && 3 * one.value.bytes.size() <= kMaxOcrUploadBytes,
             "the fixture no longer encodes to the size this test needs");

    ResultCatcher<LessonOcrDraft> done;
    // The fifth picture is never looked at: the fourth already breaks the limit.
    const LessonOcrSource broken{m_dir->filePath(QStringLiteral("missing.jpg")), {}, {}};
    m_service->recognize({memorySource(noise), memorySource(noise), memorySource(noise),
                          memorySource(noise), broken},
                         done.callback());
    QVERIFY(done.wait());
    QVERIFY(!done.last().ok);
    // The fifth source is a missing file and would fail as a storage error if it were prepared; an
    // invalid-input error shows preparation stopped at the fourth.
    QCOMPARE(done.last().error.kind, ErrorKind::InvalidInput);
    QCOMPARE(done.last().error.message, QStringLiteral("图片总大小过大，请减少图片数量或压缩后重试"));
    QCOMPARE(m_server->requestCount(kChatPath), 0);
    // No model label is set when the upload is refused before any chat.
    QVERIFY(m_service->lastModelLabel().isEmpty());

    m_service->recognize({memorySource(noise), memorySource(noise), memorySource(noise)},
                         done.callback());
    // The same three pictures without the fourth are accepted and all sent.
    QVERIFY(done.wait(2));
    QVERIFY(done.last().ok);
    QCOMPARE(promptOf(m_server->lastRequest()).images.size(), 3);
}

void TestLessonOcrService::failuresReachTheCaller_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");

    // An empty model list becomes a network error with this message at the start.
    QTest::newRow("model list unavailable")
        << "list" << ErrorKind::Network << QStringLiteral("无法获取识图模型：模型列表格式异常或为空");
    // The only model lacks isViewer, so no vision model is found, which is reported as a server
    // error.
    QTest::newRow("no vision model")
        << "noviewer" << ErrorKind::Server
        << QStringLiteral("当前账号没有可用的识图模型，请联系管理员开通");
    // The server's own failure message is handed to the caller as it stands.
    QTest::newRow("chat refused") << "chat" << ErrorKind::Server << QStringLiteral("今日额度已用完");
    // The second source is a text file, so only the prefix of the read message is fixed; the
    // reason after it comes from the decoder.
    QTest::newRow("picture unreadable")
        << "picture" << ErrorKind::Storage << QStringLiteral("无法读取图片：");
}

void TestLessonOcrService::failuresReachTheCaller()
{
    QFETCH(QString, what);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);

    QList<LessonOcrSource> sources{memorySource(photoLikeImage(100, 100))};
    if (what == QStringLiteral("list")) {
        m_server->setRoute("GET", kModelsPath, HttpReply::json("[]"));
    } else if (what == QStringLiteral("noviewer")) {
        m_server->setRoute("GET", kModelsPath,
                           HttpReply::json(R"([{"name":"svc","modelInfos":[{"name":"text","priceRate":0}]}])"));
    } else if (what == QStringLiteral("chat")) {
        m_server->setRoute("POST", kChatPath, aiFailure(QStringLiteral("今日额度已用完")));
    } else {
        const QString path = m_dir->filePath(QStringLiteral("notes.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        sources.append(LessonOcrSource{path, {}, {}});
    }

    ResultCatcher<LessonOcrDraft> done;
    m_service->recognize(sources, done.callback());
    QVERIFY(done.wait());
    QVERIFY(!done.last().ok);
    QCOMPARE(done.last().error.kind, kind);
    // startsWith is used because several messages carry a reason after the fixed part.
    QVERIFY2(done.last().error.message.startsWith(message), qPrintable(done.last().error.message));
    // Every failure except the chat refusal happens before any chat request is sent.
    if (what != QStringLiteral("chat"))
        QCOMPARE(m_server->requestCount(kChatPath), 0);
    test::spinEventLoop(100);
    QCOMPARE(done.count(), 1);

    // No pictures at all is answered at once.
    ResultCatcher<LessonOcrDraft> none;
    m_service->recognize({}, none.callback());
    // An empty source list calls back before recognize returns, unlike every other outcome.
    QCOMPARE(none.count(), 1);
    QCOMPARE(none.last().error.kind, ErrorKind::InvalidInput);
    QCOMPARE(none.last().error.message, QStringLiteral("请先添加图片"));
}

void TestLessonOcrService::onlyTheLatestRecognitionCallsBack()
{
    const QList<LessonOcrSource> sources{memorySource(photoLikeImage(100, 100))};

    // Two in a row: the first one is superseded while its model list loads.
    ResultCatcher<LessonOcrDraft> first;
    ResultCatcher<LessonOcrDraft> second;
    m_service->recognize(sources, first.callback());
    m_service->recognize(sources, second.callback());
    QVERIFY(second.wait());
    // Extra event-loop time shows the superseded first callback never arrives later.
    test::spinEventLoop(200);
    QCOMPARE(first.count(), 0);
    QCOMPARE(second.count(), 1);
    QCOMPARE(m_server->requestCount(kChatPath), 1);

    // Cancelled while the model list is being fetched: no list result, no chat.
    m_service = std::make_unique<LessonOcrService>(m_api.get(), m_settings.get());
    m_server->setRoute("GET", kModelsPath, held(modelList()));
    ResultCatcher<LessonOcrDraft> listing;
    m_service->recognize(sources, listing.callback());
    // Waits until the held list request has reached the server, so the cancel lands while the list
    // is being fetched.
    QVERIFY(m_server->waitForRequests(m_server->requestCount() + 1));
    m_service->cancel();
    m_server->releaseHeld();
    test::spinEventLoop(300);
    QCOMPARE(listing.count(), 0);
    // The chat count is still 1 from the first part, so no chat started after the cancel.
    QCOMPARE(m_server->requestCount(kChatPath), 1);

    // Cancelled while the chat is out: the upload is aborted, nothing calls back.
    m_server->setRoute("POST", kChatPath, held(aiReply(kLessonAnswer)));
    ResultCatcher<LessonOcrDraft> chatting;
    m_service->recognize(sources, chatting.callback());
    QTRY_COMPARE(m_server->requestCount(kChatPath), 2);
    m_service->cancel();
    // Right after cancel the client has no pending request, so the upload was aborted at once, not
    // left to finish.
    QCOMPARE(m_api->pendingCount(), 0);
    m_server->releaseHeld();
    test::spinEventLoop(300);
    QCOMPARE(chatting.count(), 0);

    // The service destroyed while the chat is out.
    ResultCatcher<LessonOcrDraft> orphaned;
    m_service->recognize(sources, orphaned.callback());
    QTRY_COMPARE(m_server->requestCount(kChatPath), 3);
    // Destroying the service with the chat still held must drop the callback, not call it later.
    m_service.reset();
    m_server->releaseHeld();
    test::spinEventLoop(300);
    QCOMPARE(orphaned.count(), 0);
}

void TestLessonOcrService::requestModelsCachesUntilForced()
{
    ResultCatcher<QList<ServiceModel>> models;
    m_service->requestModels(models.callback(), false);
    // The first request is answered through the event loop.
    QCOMPARE(models.count(), 0);
    QVERIFY(models.wait());
    QVERIFY(models.last().ok);
    // The list holds every model, including the text model that recognition would never pick.
    QCOMPARE(models.last().value.size(), 3); // viewers or not
    QCOMPARE(models.last().value[2].model, QStringLiteral("text-free"));

    m_service->requestModels(models.callback(), false);
    // The second call is answered from the remembered list before it returns, which is why the
    // count is already 2.
    QCOMPARE(models.count(), 2);
    QCOMPARE(models.last().value, models.at(0).value);
    QCOMPARE(m_server->requestCount(kModelsPath), 1);

    // A forced refresh that fails hands on the client's own error unchanged.
    m_server->setRoute("GET", kModelsPath, HttpReply::json(R"({"message":"维护中"})", 503));
    ResultCatcher<QList<ServiceModel>> direct;
    // Asks the client directly for the same failing list, to get the error the service must pass
    // on unchanged.
    m_api->getServiceModels(direct.callback());
    QVERIFY(direct.wait());
    m_service->requestModels(models.callback(), true);
    QVERIFY(models.wait(3));
    QVERIFY(!models.last().ok);
    QCOMPARE(models.last().error, direct.last().error);

    // The forced refresh dropped the remembered list, so the next call asks again.
    m_server->setRoute("GET", kModelsPath, modelList());
    m_service->requestModels(models.callback(), false);
    QVERIFY(models.wait(4));
    QVERIFY(models.last().ok);
    // Four list requests: the first fetch, the direct client call, the forced refresh, and this
    // one made because the failed refresh cleared the remembered list.
    QCOMPARE(m_server->requestCount(kModelsPath), 4);
}

QTEST_MAIN(TestLessonOcrService)
#include "tst_lessonocrservice.moc"
