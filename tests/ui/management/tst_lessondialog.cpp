// The lesson dialog: its form, the image queue filled by dropped files, the
// recognition against a scripted AI server through the real OCR service and
// API client, applying a result, cancelling, the camera page's device,
// permission and photo-file handling, and a camera component that cannot be
// loaded.

#include "ai/LessonOcrService.h"
#include "net/ApiClient.h"
#include "ui/management/CameraAccess.h"
#include "ui/management/ICameraPage.h"
#include "ui/management/LessonDialog.h"

#include "support/HttpTestServer.h"
#include "support/ModalDriver.h"
#include "support/TestFiles.h"
#include "support/WidgetLookup.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

// Shared by the routes and by requestCount, so both refer to the same recognition endpoint.
const QByteArray kChatPath = "/AI/v2/Chat";

// A bare array of services without a status envelope; its one model is free (priceRate 0), has
// isViewer set, and its showName is what the model label shows.
HttpReply modelList()
{
    const QJsonArray services{QJsonObject{
        {"name", "svc"},
        {"modelInfos", QJsonArray{QJsonObject{{"name", "vision-lite"},
                                              {"showName", "轻量识图"},
                                              {"priceRate", 0},
                                              {"isViewer", true}}}}}};
    return HttpReply::json(QJsonDocument(services).toJson(QJsonDocument::Compact));
}

// The recognition reply puts the lesson, serialised as compact JSON text, into Message with
// Success true.
HttpReply lessonAnswer(const QJsonObject &lesson)
{
    const QString text = QString::fromUtf8(QJsonDocument(lesson).toJson(QJsonDocument::Compact));
    return HttpReply::json(
        QJsonDocument(QJsonObject{{"Success", true}, {"Message", text}}).toJson());
}

// The status after applying this lesson reads 正文 11 字, 识字表 4 字 and 写字表 2 字: 11 equals the
// content's full length counting its two punctuation marks and the line break, while 4 and 2 are
// the space-separated entries of readingWords and writingWords. Both warnings follow 提醒, joined by
// ；.
QJsonObject springLesson()
{
    return QJsonObject{{"name", "1 春天"},
                       {"title", "春天"},
                       {"content", "春天来了，\n小草绿了。"},
                       {"readingWords", "春 天 草 绿"},
                       {"writingWords", "春 草"},
                       {"accumulation", "春暖花开"},
                       {"warnings", QJsonArray{"第二张图片较暗", "有两个字看不清"}}};
}

// Public fields that each test sets before opening the dialog; init resets them by assigning a
// fresh FakeCamera.
class FakeCamera : public ICameraAccess {
public:
    bool device = true;
    Permission current = Permission::Denied;
    Permission answer = Permission::Denied;

    bool hasCameraDevice() const override { return device; }
    Permission permission() const override { return current; }
    void requestPermission(std::function<void(Permission)> reply) override
    {
        // The answer is copied when the request is made and delivered on a later turn of the event
        // loop, so the page can show its waiting status first.
        QTimer::singleShot(0, [reply, a = answer] { reply(a); });
    }
};


// The page comes from the camera component; no meta-object to cast with.
ICameraPage *cameraPage(QWidget *dialog)
{
    return static_cast<ICameraPage *>(child<QWidget>(dialog, "ocrCameraPage"));
}

// Clicks the named button with a real mouse event rather than calling click().
void click(QWidget *parent, const char *name)
{
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

// A plain white 320×240 picture; QImageWriter picks the format from the file suffix, so .png and
// .jpg names give those formats.
QString writePicture(const QTemporaryDir &dir, const QString &name)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = dir.filePath(name);
    QImageWriter(path).write(image);
    return path;
}

} // namespace

// Every dialog here runs against one local server whose routes init resets before each test.
class TestLessonDialog : public QObject {
    Q_OBJECT

    HttpTestServer m_server;
    // Built once in initTestCase on the shared server, so every dialog talks to the same service.
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<LessonOcrService> m_ocr;
    // Replaced in init, so each test gets a new folder and the previous one is deleted together
    // with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeCamera m_camera;

    // Dialogs have no parent and are owned by the returned pointer; the camera access points at
    // m_camera, which outlives them, and the module path is the built camera component.
    std::unique_ptr<LessonDialog> newDialog(const Lesson *lesson = nullptr)
    {
        auto dialog = std::make_unique<LessonDialog>(m_ocr.get(), lesson, nullptr);
        dialog->setCameraAccess(&m_camera);
        dialog->setCameraModuleLocations({QStringLiteral(BW_CAMERA_MODULE)});
        dialog->show();
        return dialog;
    }

    QWidget *currentPage(LessonDialog *dialog)
    {
        // The dialog switches pages inside one stacked widget, and tests tell the pages apart by
        // object name.
        return child<QStackedWidget>(dialog, "lessonDialogPages")->currentWidget();
    }

    // Opens the source page and drops the files onto it; waits until they
    // are read.
    void queueFiles(LessonDialog *dialog, const QStringList &paths)
    {
        click(dialog, "lessonOcrButton");
        queueFilesOnTheSourcePage(dialog, paths);
    }

    // Also used where the source page is already open, as after a failed camera load.
    void queueFilesOnTheSourcePage(LessonDialog *dialog, const QStringList &paths)
    {
        QVERIFY(dropFiles(dialog, paths));
        QTRY_VERIFY(pageStatus(dialog).startsWith(QStringLiteral("已添加")));
    }

    QListWidget *thumbnails(LessonDialog *dialog)
    {
        return child<QListWidget>(dialog, "lessonOcrThumbnails");
    }

    QString pageStatus(LessonDialog *dialog)
    {
        return child<QLabel>(dialog, "lessonOcrPageStatus")->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        m_api = std::make_unique<ApiClient>(m_server.baseUrl());
        m_ocr = std::make_unique<LessonOcrService>(m_api.get(), nullptr);
    }

    void init()
    {
        // Requests and routes are reset per test, since several tests replace the chat route with
        // held or failing replies.
        m_server.clearRequests();
        m_server.setRoute("*", "/AI/v2/GetServiceModel", modelList());
        m_server.setRoute("POST", kChatPath, lessonAnswer(springLesson()));
        m_dir = std::make_unique<QTemporaryDir>();
        // The fresh fake has a device and Denied for both the current permission and the answer.
        m_camera = FakeCamera();
    }

    void formGivesTheLessonWithItsId()
    {
        // Aggregate order: id, name, title, content, reading words, writing words, accumulation.
        const Lesson given{"lesson-7", "旧名", "旧题", "正文", "春", "风", "积累"};
        auto dialog = newDialog(&given);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("修改课文"));
        child<QLineEdit>(dialog.get(), "lessonNameEdit")->setText(QStringLiteral("  2 秋天  "));
        child<QLineEdit>(dialog.get(), "lessonTitleEdit")->setText(QStringLiteral(" 秋天 "));
        child<QPlainTextEdit>(dialog.get(), "lessonContentEdit")
            ->setPlainText(QStringLiteral("第一段\n第二段"));
        const Lesson lesson = dialog->lesson();
        QCOMPARE(lesson.id, QStringLiteral("lesson-7"));
        // The name is trimmed, the title keeps its spaces and the content keeps its line break;
        // fields left alone keep the given lesson's values, as accumulation shows.
        QCOMPARE(lesson.name, QStringLiteral("2 秋天"));
        QCOMPARE(lesson.title, QStringLiteral(" 秋天 "));
        QCOMPARE(lesson.content, QStringLiteral("第一段\n第二段"));
        QCOMPARE(lesson.accumulation, QStringLiteral("积累"));

        auto fresh = newDialog();
        QCOMPARE(fresh->windowTitle(), QStringLiteral("新增课文"));
        // A new lesson has an empty id, which is how it differs from an edited one.
        QVERIFY(fresh->lesson().id.isEmpty());
    }

    void blankNameKeepsTheDialogOpen()
    {
        auto dialog = newDialog();
        child<QLineEdit>(dialog.get(), "lessonNameEdit")->setText(QStringLiteral("   "));
        // ModalDriver answers the next message box with OK and records each box as title|text.
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        // accept() with a blank name shows the notice and does not close, so the result stays
        // Rejected.
        dialog->accept();
        QCOMPARE(modals.boxes(), QStringList{QStringLiteral("提示|课文名称不能为空")});
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void escapeStepsBackBeforeItCloses()
    {
        auto dialog = newDialog();
        child<QLineEdit>(dialog.get(), "lessonNameEdit")->setText(QStringLiteral("1 春天"));
        click(dialog.get(), "lessonOcrButton");
        // The first Escape returns from the recognition page to the form without losing what was
        // typed; only a second Escape closes the dialog.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonFormPage"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->lesson().name, QStringLiteral("1 春天"));
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void keyboardWalksTheFormAndEnterAccepts()
    {
        auto dialog = newDialog();
        // Keyboard focus needs an active window, and the name field is expected to hold focus
        // first.
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        auto *name = child<QLineEdit>(dialog.get(), "lessonNameEdit");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(name));
        // Tab visits the fields in form order and then reaches the recognition button.
        const QStringList order{"lessonTitleEdit", "lessonContentEdit", "lessonReadingWordsEdit",
                                "lessonWritingWordsEdit", "lessonAccumulationEdit", "lessonOcrButton"};
        for (const QString &next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
        // Tab left the text boxes without typing into them.
        QVERIFY(dialog->lesson().content.isEmpty());

        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("1 Spring"));
        // Return in the name field accepts the dialog once a name is present.
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->lesson().name, QStringLiteral("1 Spring"));
    }

    void sixDroppedFilesQueueFour()
    {
        auto dialog = newDialog();
        QStringList paths;
        for (int i = 1; i <= 6; ++i)
            paths.append(writePicture(*m_dir, QStringLiteral("第%1页.png").arg(i)));
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        // Dropping six files keeps the first four in drop order, shows one notice about the limit
        // and selects the last one added.
        queueFiles(dialog.get(), paths);
        QTRY_VERIFY(modals.allStepsDone());
        QCOMPARE(modals.boxes(), QStringList{QStringLiteral("图片数量|一次最多识别 4 张图片")});
        QCOMPARE(thumbnails(dialog.get())->count(), 4);
        QCOMPARE(thumbnails(dialog.get())->item(3)->text(), QStringLiteral("第4页.png"));
        QCOMPARE(thumbnails(dialog.get())->currentRow(), 3);
        QCOMPARE(pageStatus(dialog.get()), QStringLiteral("已添加 4 张图片，最多 4 张"));
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonOcrPage"));
    }

    void unreadableFileIsListedByName()
    {
        auto dialog = newDialog();
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        // The middle file has a picture suffix but text content; it is named in one notice while
        // the two real pictures are queued.
        queueFiles(dialog.get(), {writePicture(*m_dir, QStringLiteral("a.png")),
                                  bw::test::writeTestFile(*m_dir, QStringLiteral("日记.png"), "Dear diary"),
                                  writePicture(*m_dir, QStringLiteral("b.jpg"))});
        QTRY_VERIFY(modals.allStepsDone());
        QCOMPARE(modals.boxes(),
                 QStringList{QStringLiteral("无法读取图片|以下文件不是可识别的图片：\n日记.png")});
        QCOMPARE(thumbnails(dialog.get())->count(), 2);
        QCOMPARE(pageStatus(dialog.get()), QStringLiteral("已添加 2 张图片，最多 4 张"));
    }

    void removingTheLastImageReturnsToTheForm()
    {
        auto dialog = newDialog();
        queueFiles(dialog.get(), {writePicture(*m_dir, QStringLiteral("a.png"))});
        // Removing the only queued image leaves the recognition page and shows the form and its
        // buttons again.
        click(dialog.get(), "lessonOcrRemoveButton");
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonFormPage"));
        QVERIFY(child<QDialogButtonBox>(dialog.get(), "lessonDialogButtons")->isVisible());
        // With nothing queued, "图片识别" opens the source page again.
        click(dialog.get(), "lessonOcrButton");
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonOcrSourcePage"));
    }

    void resultFillsAnEmptyFormAtOnce()
    {
        auto dialog = newDialog();
        queueFiles(dialog.get(), {writePicture(*m_dir, QStringLiteral("a.png")),
                                  writePicture(*m_dir, QStringLiteral("b.png"))});
        // With an empty form the result is applied straight away and the form page returns.
        click(dialog.get(), "lessonOcrStartButton");
        QTRY_COMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonFormPage"));
        QCOMPARE(dialog->lesson().name, QStringLiteral("1 春天"));
        QCOMPARE(dialog->lesson().content, QStringLiteral("春天来了，\n小草绿了。"));
        QCOMPARE(child<QLabel>(dialog.get(), "lessonOcrStatus")->text(),
                 QStringLiteral("识别完成：正文 11 字，识字表 4 字，写字表 2 字，请校对"
                                "；提醒：第二张图片较暗；有两个字看不清"));
        QCOMPARE(child<QLabel>(dialog.get(), "lessonOcrModelLabel")->text(),
                 QStringLiteral("识图模型：轻量识图（免费）"));
        // Both pictures went out in one request, in queue order.
        QCOMPARE(m_server.requestCount(kChatPath), 1);
        // The queue stays for another try.
        click(dialog.get(), "lessonOcrButton");
        QCOMPARE(thumbnails(dialog.get())->count(), 2);
    }

    void resultOverAFilledFormWaitsForAChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("formStatus");
        // 覆盖 replaces the typed title with 春天, 仅填空白 keeps 我的题目 and fills only the empty content,
        // and 取消 changes nothing and reports the cancellation on the form.
        QTest::newRow("覆盖") << "lessonOcrApplyOverwrite" << "春天" << "春天来了，\n小草绿了。"
                              << "识别完成：正文 11 字，识字表 4 字，写字表 2 字，请校对"
                                 "；提醒：第二张图片较暗；有两个字看不清";
        QTest::newRow("仅填空白") << "lessonOcrApplyEmpty" << "我的题目" << "春天来了，\n小草绿了。"
                                  << "识别完成：正文 11 字，识字表 4 字，写字表 2 字，请校对"
                                     "；提醒：第二张图片较暗；有两个字看不清";
        QTest::newRow("取消") << "lessonOcrApplyCancel" << "我的题目" << ""
                              << "已取消应用识别结果";
    }

    void resultOverAFilledFormWaitsForAChoice()
    {
        QFETCH(QString, choice);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, formStatus);
        auto dialog = newDialog();
        // Typing a title first makes the form non-empty, which is what makes the dialog ask
        // instead of applying.
        child<QLineEdit>(dialog.get(), "lessonTitleEdit")->setText(QStringLiteral("我的题目"));
        queueFiles(dialog.get(), {writePicture(*m_dir, QStringLiteral("a.png"))});
        click(dialog.get(), "lessonOcrStartButton");
        auto *applyRow = child<QWidget>(dialog.get(), "lessonOcrApplyRow");
        QTRY_VERIFY(applyRow->isVisible());
        QCOMPARE(pageStatus(dialog.get()),
                 QStringLiteral("识别完成：表单已有内容，请选择覆盖、仅填空白或取消"));
        // Until a choice is made the form is left untouched.
        QCOMPARE(dialog->lesson().title, QStringLiteral("我的题目"));
        QVERIFY(dialog->lesson().content.isEmpty());

        // Each data row's choice is the object name of the button to press.
        click(dialog.get(), choice.toLatin1().constData());
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonFormPage"));
        QCOMPARE(dialog->lesson().title, title);
        QCOMPARE(dialog->lesson().content, content);
        QCOMPARE(child<QLabel>(dialog.get(), "lessonOcrStatus")->text(), formStatus);
        QVERIFY(!applyRow->isVisible());
    }

    void cancelKeepsTheQueueAndAllowsAnotherStart()
    {
        // A held reply never answers, so the request keeps running until it is cancelled.
        m_server.setRoute("POST", kChatPath, HttpReply::held());
        auto dialog = newDialog();
        queueFiles(dialog.get(), {writePicture(*m_dir, QStringLiteral("a.png")),
                                  writePicture(*m_dir, QStringLiteral("b.png"))});
        auto *start = child<QPushButton>(dialog.get(), "lessonOcrStartButton");
        auto *cancel = child<QPushButton>(dialog.get(), "lessonOcrCancelButton");
        QVERIFY(!cancel->isVisible());
        click(dialog.get(), "lessonOcrStartButton");
        // While running, start and back are disabled and cancel shows; the status counts elapsed
        // seconds from 0.
        QVERIFY(cancel->isVisible());
        QVERIFY(!start->isEnabled());
        QVERIFY(!child<QPushButton>(dialog.get(), "lessonOcrBackButton")->isEnabled());
        QCOMPARE(pageStatus(dialog.get()), QStringLiteral("正在识别… 已用时 0 秒"));
        QTRY_COMPARE(m_server.requestCount(kChatPath), 1);
        // The elapsed time moves on while the request runs.
        QTRY_COMPARE_WITH_TIMEOUT(pageStatus(dialog.get()), QStringLiteral("正在识别… 已用时 1 秒"),
                                  3000);

        // Cancelling restores the buttons and keeps both queued images.
        click(dialog.get(), "lessonOcrCancelButton");
        QCOMPARE(pageStatus(dialog.get()), QStringLiteral("已取消识别"));
        QVERIFY(!cancel->isVisible());
        QVERIFY(start->isEnabled());
        QCOMPARE(thumbnails(dialog.get())->count(), 2);

        // With a real answer restored, starting again from the same queue succeeds.
        m_server.setRoute("POST", kChatPath, lessonAnswer(springLesson()));
        click(dialog.get(), "lessonOcrStartButton");
        QTRY_COMPARE(dialog->lesson().title, QStringLiteral("春天"));
    }

    void failureIsShownAndTheQueueStays()
    {
        // Success false with a message: the dialog shows one notice and a status beginning 识别失败：,
        // and start is enabled again.
        m_server.setRoute("POST", kChatPath,
                          HttpReply::json(R"({"Success":false,"Message":"识图服务繁忙"})"));
        auto dialog = newDialog();
        queueFiles(dialog.get(), {writePicture(*m_dir, QStringLiteral("a.png"))});
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        click(dialog.get(), "lessonOcrStartButton");
        QTRY_VERIFY(modals.allStepsDone());
        QCOMPARE(modals.texts().size(), 1);
        QVERIFY(pageStatus(dialog.get()).startsWith(QStringLiteral("识别失败：")));
        QVERIFY(child<QPushButton>(dialog.get(), "lessonOcrStartButton")->isEnabled());
        QCOMPARE(thumbnails(dialog.get())->count(), 1);
    }

    void cameraButtonNeedsACameraDevice_data()
    {
        QTest::addColumn<bool>("device");
        QTest::newRow("no camera") << false;
        QTest::newRow("a camera") << true;
    }

    void cameraButtonNeedsACameraDevice()
    {
        QFETCH(bool, device);
        // The camera button follows hasCameraDevice, while the gallery button is always offered.
        m_camera.device = device;
        auto dialog = newDialog();
        click(dialog.get(), "lessonOcrButton");
        QCOMPARE(child<QPushButton>(dialog.get(), "ocrSourceCameraButton")->isVisible(), device);
        QVERIFY(child<QPushButton>(dialog.get(), "ocrSourceGalleryButton")->isVisible());
    }

    void cameraPermissionPaths_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("status");
        using P = ICameraAccess::Permission;
        // Each row pairs a device state and permission with the final status: no device wins over
        // a granted permission, Denied is reported directly, and Undetermined asks and receives
        // the fake's Denied.
        QTest::newRow("no device") << false << int(P::Granted)
                                   << "未检测到可用摄像头，请改用图库选择";
        QTest::newRow("denied") << true << int(P::Denied) << "相机权限被拒绝，请在系统设置中开启";
        QTest::newRow("asked and refused") << true << int(P::Undetermined)
                                           << "相机权限被拒绝，请改用图库选择";
    }

    void cameraPermissionPaths()
    {
        QFETCH(bool, device);
        QFETCH(int, permission);
        QFETCH(QString, status);
        m_camera.current = ICameraAccess::Permission(permission);
        m_camera.answer = ICameraAccess::Permission::Denied;
        auto dialog = newDialog();
        click(dialog.get(), "lessonOcrButton");
        // A camera unplugged after the source page was shown.
        m_camera.device = device;
        click(dialog.get(), "ocrSourceCameraButton");
        ICameraPage *page = cameraPage(dialog.get());
        QCOMPARE(currentPage(dialog.get()), static_cast<QWidget *>(page));
        // Only Undetermined asks; the waiting text is visible right away because the fake answers
        // on a later event-loop turn.
        if (m_camera.current == ICameraAccess::Permission::Undetermined)
            QCOMPARE(page->status(), QStringLiteral("正在申请相机权限…"));
        QTRY_COMPARE(page->status(), status);
        // In every path capture stays disabled, and back returns to the form.
        QVERIFY(!child<QPushButton>(page, "ocrCameraCaptureButton")->isEnabled());
        click(page, "ocrCameraBackButton");
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonFormPage"));
    }

    void cameraPhotosAreDeletedUnlessQueued()
    {
        auto dialog = newDialog();
        click(dialog.get(), "lessonOcrButton");
        click(dialog.get(), "ocrSourceCameraButton");
        ICameraPage *page = cameraPage(dialog.get());
        const QString retaken = writePicture(*m_dir, QStringLiteral("capture1.jpg"));
        const QString used = writePicture(*m_dir, QStringLiteral("capture2.jpg"));
        const QString abandoned = writePicture(*m_dir, QStringLiteral("capture3.jpg"));

        // photoSaved stands in for the camera writing a file; retake then deletes that file.
        page->photoSaved(retaken);
        QTRY_VERIFY(child<QPushButton>(page, "ocrCameraRetakeButton")->isVisible());
        QCOMPARE(page->status(), QStringLiteral("已拍照，可以重拍或使用这张"));
        click(page, "ocrCameraRetakeButton");
        QVERIFY(!QFile::exists(retaken));

        page->photoSaved(used);
        QTRY_VERIFY(child<QPushButton>(page, "ocrCameraUseButton")->isVisible());
        // Use queues the photo, listed as 拍照, and keeps the file on disk.
        click(page, "ocrCameraUseButton");
        QTRY_COMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonOcrPage"));
        QCOMPARE(thumbnails(dialog.get())->item(0)->text(), QStringLiteral("拍照"));
        QCOMPARE(pageStatus(dialog.get()), QStringLiteral("已添加照片，最多 4 张"));
        QVERIFY(QFile::exists(used));

        // Add reopens the source page; leaving with back after a shot deletes that unused photo.
        click(dialog.get(), "lessonOcrAddButton");
        click(dialog.get(), "ocrSourceCameraButton");
        page->photoSaved(abandoned);
        QTRY_VERIFY(child<QPushButton>(page, "ocrCameraUseButton")->isVisible());
        click(page, "ocrCameraBackButton");
        QVERIFY(!QFile::exists(abandoned));
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonFormPage"));

        // Destroying the dialog deletes the photo it had queued as well.
        dialog.reset();
        QVERIFY(!QFile::exists(used));
    }

    void unloadableCameraModuleLeavesTheFiles_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("systemCamera");
        QTest::newRow("no file") << false << false;
        QTest::newRow("not a library") << true << false;
        // Without the module nobody can tell whether a camera is attached.
        QTest::newRow("no file, platform camera") << false << true;
    }

    void unloadableCameraModuleLeavesTheFiles()
    {
        QFETCH(bool, fileExists);
        QFETCH(bool, systemCamera);
        // Either a path that does not exist, under a lib folder in the temporary directory, or a
        // small file that is not a shared library.
        const QString module = fileExists
                                   ? writeTestFile(*m_dir, QStringLiteral("libbw_camera.so"), "MZ")
                                   : m_dir->filePath(QStringLiteral("lib/libbw_camera.so"));
        auto dialog = newDialog();
        dialog->setCameraModuleLocations({module});
        if (systemCamera)
            dialog->setCameraAccess(nullptr);
        click(dialog.get(), "lessonOcrButton");
        // The camera button is offered in all three rows even though the module cannot load.
        QVERIFY(child<QPushButton>(dialog.get(), "ocrSourceCameraButton")->isVisible());

        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        // Pressing it shows exactly one notice, titled 相机不可用 and naming the module path, and the
        // dialog stays on the source page.
        click(dialog.get(), "ocrSourceCameraButton");
        QCOMPARE(modals.boxes().size(), 1);
        QVERIFY2(modals.boxes().first().startsWith(QStringLiteral("相机不可用|无法加载相机组件：")),
                 qPrintable(modals.boxes().first()));
        QVERIFY2(modals.boxes().first().contains(module), qPrintable(modals.boxes().first()));
        QCOMPARE(currentPage(dialog.get())->objectName(), QStringLiteral("lessonOcrSourcePage"));

        // Dropped files still queue after the failed load.
        queueFilesOnTheSourcePage(dialog.get(), {writePicture(*m_dir, QStringLiteral("a.png"))});
        QCOMPARE(thumbnails(dialog.get())->count(), 1);
    }
};

QTEST_MAIN(TestLessonDialog)
#include "tst_lessondialog.moc"
