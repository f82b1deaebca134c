// A window with the management page on a scripted local server, for looking
// at the page and its dialogs (screenshots under Xvfb). Not part of the
// program and not a test.
//
//   build/tests/ui/management/management_preview [--dark] [--units N]
//       [--long-names] [--empty] [--open WHAT] [--pages DIR] [--width PIXELS]
//       [--camera-module FILE] [--server URL [--user NAME] < password]
//
// WHAT: book, unit, lesson, source, images, busy, apply, camera, camera-denied,
// camera-photo.
// The scripted server keeps saved books in memory, lists one free vision
// model and answers every recognition after three seconds with the lesson
// printed on the pictures that --pages writes into DIR.

#include "ai/ILessonOcrService.h"
#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "core/BookJson.h"
#include "core/TextbookText.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "ui/MessageBoxes.h"
#include "ui/management/CameraAccess.h"
#include "ui/management/ICameraPage.h"
#include "ui/management/LessonDialog.h"
#include "ui/management/ManagementPage.h"
#include "kit/ThemeManager.h"

#include "LessonPages.h"
#include "support/HttpTestServer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace bw;
using namespace bw::test;

namespace {

// The scripted recognition reads the lesson printed on the --pages pictures.
QJsonObject ocrAnswer()
{
    // Reading characters are joined with single spaces, the writing characters pass through
    // unchanged, accumulation is empty and one warning is attached, matching the fields the dialog
    // reads from a recognition.
    const LessonPage lesson = rainyPathLesson();
    QStringList reading;
    for (const QChar c : lesson.readingChars)
        reading.append(QString(c));
    return QJsonObject{{"name", lesson.heading},
                       {"title", rainyPathTitle()},
                       {"content", lesson.paragraphs.join(QLatin1Char('\n'))},
                       {"readingWords", reading.join(QLatin1Char(' '))},
                       {"writingWords", lesson.writingChars},
                       {"accumulation", QString()},
                       {"warnings", QJsonArray{"第二张图片有反光，请核对最后一行"}}};
}

// Wraps a payload as status 0 plus data in compact JSON, the reply shape used here for login, the
// book list, saving and the model list.
QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject{{"status", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// The first book gets unitCount units of four lessons; numbering runs across units and titles
// cycle through the seven names, so u = 1, l = 0 gives lesson 5 小小的船. A count of zero or less
// leaves the book without units, and the second book has only a name.
QList<Book> sampleBooks(int unitCount, bool longNames)
{
    Book book;
    book.name = longNames ? QStringLiteral("义务教育教科书·语文·一年级上册（二〇二四年秋季修订版）")
                          : QStringLiteral("一年级上册");
    book.remark = QStringLiteral("人教版");
    const QStringList titles{"春夏秋冬", "姓氏歌", "小青蛙", "猜字谜", "小小的船", "江南", "四季"};
    for (int u = 0; u < unitCount; ++u) {
        Unit unit;
        unit.id = newId();
        unit.name = longNames ? QStringLiteral("第%1单元 识字与写字·我们的校园生活和美丽的大自然").arg(u + 1)
                              : QStringLiteral("第%1单元").arg(u + 1);
        for (int l = 0; l < 4; ++l) {
            Lesson lesson;
            lesson.id = newId();
            const QString title = titles.at((u * 4 + l) % titles.size());
            lesson.name = QStringLiteral("%1 %2").arg(u * 4 + l + 1).arg(title);
            lesson.title = longNames ? title + QStringLiteral("——一首关于童年与四季变化的儿歌") : title;
            unit.lessons.append(lesson);
        }
        book.units.append(unit);
    }
    Book second;
    second.name = QStringLiteral("一年级下册");
    return {book, second};
}

// The lesson over two printed pages: a clean scan and a phone photo.
void writePages(const QString &dir)
{
    // Creates the folder if it is missing, so --pages may name a new path.
    QDir().mkpath(dir);
    const QList<LessonPage> pages = rainyPathOverTwoPages();
    renderLessonPage(pages.at(0)).save(QDir(dir).filePath(QStringLiteral("第5页.png")));
    QFile photo(QDir(dir).filePath(QStringLiteral("第6页.jpg")));
    // If the JPEG file cannot be opened for writing, the second page is simply not written and the
    // program goes on.
    if (photo.open(QIODevice::WriteOnly))
        photo.write(encodeForTest(photographed(renderLessonPage(pages.at(1))), "jpeg", 85));
}

// The handlers hold a reference to books, so the list must outlive the server's use of them; main
// keeps both alive until it returns.
void scriptServer(HttpTestServer &server, QList<Book> &books)
{
    server.setRoute("POST", "/Login/v2",
                    HttpReply::json(envelope(QJsonObject{{"token", "t"}, {"userName", "demo"}})));
    server.setHandler("GET", "/Scrivo/GetBooks", [&books](const RecordedRequest &) {
        // With no books the data is an explicit empty JSON array rather than whatever
        // booksToServerJson would give for an empty list.
        return HttpReply::json(envelope(books.isEmpty() ? QJsonValue(QJsonArray())
                                                        : QJsonValue(booksToServerJson(books))));
    });
    server.setHandler("POST", "/Scrivo/SaveBook", [&books](const RecordedRequest &request) {
        const Result<QList<Book>> saved = booksFromServerJson(request.body);
        // A body that does not parse leaves the list as it was, yet the reply still reports
        // success.
        if (saved.ok)
            books = saved.value;
        return HttpReply::json(envelope(true));
    });
    const QJsonArray services{QJsonObject{
        {"name", "本地识别"},
        {"modelInfos", QJsonArray{QJsonObject{{"name", "scripted-vision"},
                                              {"showName", "脚本识图"},
                                              {"priceRate", 0},
                                              {"isViewer", true}}}}}};
    server.setRoute("*", "/AI/v2/GetServiceModel", HttpReply::json(envelope(services)));
    // The recognition reply has no status envelope: Success plus the lesson as a JSON string
    // inside Message.
    HttpReply answer = HttpReply::json(QJsonDocument(QJsonObject{
        {"Success", true},
        {"Message", QString::fromUtf8(QJsonDocument(ocrAnswer()).toJson(QJsonDocument::Compact))}})
                                           .toJson());
    // The three-second delay keeps the busy state on screen long enough to capture it.
    answer.delayMs = 3000;
    server.setRoute("POST", "/AI/v2/Chat", answer);
}

// Always reports a device and the permission fixed at construction; any request for permission is
// answered Denied at once, inside the call.
class PretendCamera : public ICameraAccess {
public:
    explicit PretendCamera(Permission permission) : m_permission(permission) {}
    bool hasCameraDevice() const override { return true; }
    Permission permission() const override { return m_permission; }
    void requestPermission(std::function<void(Permission)> answer) override
    {
        answer(Permission::Denied);
    }

private:
    Permission m_permission;
};

QPushButton *buttonIn(QWidget *parent, const char *name)
{
    return parent->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Opens the lesson dialog on the current lesson and walks it to `what`.
void openLessonFlow(ManagementPage *page, AppContext *context, const QString &what,
                    const QString &pagesDir, const QString &cameraModule)
{
    // Static so the pointers handed to the dialog stay valid after this function returns.
    static PretendCamera granted(ICameraAccess::Permission::Granted);
    static PretendCamera denied(ICameraAccess::Permission::Denied);
    // No lesson is passed, so the dialog opens as for a new lesson; WA_DeleteOnClose frees it when
    // it is closed.
    auto *dialog = new LessonDialog(context->lessonOcr.get(), nullptr, page);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setCameraModuleLocations({cameraModule});
    fitDialog(dialog, QSize(400, 480)); // as the page does
    // Only the camera cases replace the dialog's camera access: camera gets the granted one,
    // camera-denied and camera-photo the denied one.
    if (what.startsWith(QStringLiteral("camera")))
        dialog->setCameraAccess(what == QStringLiteral("camera") ? &granted : &denied);
    // camera: a granted camera (without a device here it shows the backend's
    // test picture); camera-denied: the refusal; camera-photo: a photo taken.
    dialog->show();
    // Each WHAT stops at its own step: lesson after showing the form, source after opening the
    // picture-source page.
    if (what == QStringLiteral("lesson"))
        return;
    buttonIn(dialog, "lessonOcrButton")->click();
    if (what == QStringLiteral("source"))
        return;
    if (what.startsWith(QStringLiteral("camera"))) {
        buttonIn(dialog, "ocrSourceCameraButton")->click();
        if (what == QStringLiteral("camera-photo")) {
            // As if the camera had just written this photo.
            const QString photo = QDir(pagesDir).filePath(QStringLiteral("capture.jpg"));
            // QFile::copy does not overwrite an existing file, so an earlier capture is removed
            // first.
            QFile::remove(photo);
            QFile::copy(QDir(pagesDir).filePath(QStringLiteral("第6页.jpg")), photo);
            // The camera page is found by object name and cast statically, so that widget must
            // implement ICameraPage.
            static_cast<ICameraPage *>(
                dialog->findChild<QWidget *>(QStringLiteral("ocrCameraPage")))
                ->photoSaved(photo);
        }
        return;
    }
    // For apply the title is filled first, so the result meets a non-empty form and the dialog
    // asks which fields to fill.
    if (what == QStringLiteral("apply"))
        dialog->findChild<QLineEdit *>(QStringLiteral("lessonTitleEdit"))->setText(rainyPathTitle());
    QDir dir(pagesDir);
    QStringList files;
    // Only files starting with 第 are queued, sorted by name, so 第5页.png comes before 第6页.jpg and
    // capture.jpg is left out.
    for (const QString &name : dir.entryList({QStringLiteral("第*")}, QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    dialog->addImageFiles(files);
    if (what == QStringLiteral("images"))
        return;
    // busy and apply both reach this point; recognition starts 1.5 s after the images are queued
    // and then waits out the scripted three seconds.
    QTimer::singleShot(1500, dialog, [dialog] { buttonIn(dialog, "lessonOcrStartButton")->click(); });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    // Options without a default come back empty, so an unset --open opens nothing.
    parser.addOptions({{"dark", "Dark theme."},
                       {"units", "Units in the first book.", "N", "3"},
                       {"long-names", "Long book, unit and lesson names."},
                       {"empty", "An account without books."},
                       {"open", "What to open once shown.", "WHAT"},
                       {"camera-module", "The camera component to load (a missing file shows "
                        "the failure).", "FILE", QStringLiteral(BW_CAMERA_MODULE)},
                       {"pages", "Folder for the printed-page pictures.", "DIR"},
                       {"width", "Window width.", "PIXELS", "1000"},
                       {"server", "A real server instead of the scripted one.", "URL"},
                       {"user", "The account on --server.", "NAME", "demo"}});
    parser.process(app);
    Panelcraft::ThemeManager *theme = Panelcraft::ThemeManager::instance();
    theme->install(&app);
    theme->addStyleSheet(QStringLiteral(":/styles/app.qss"));
    theme->setTheme(parser.isSet("dark") ? Panelcraft::ThemeMode::Dark : Panelcraft::ThemeMode::Light);

    // The temporary folder holds the app's data and, unless --pages is given, the page pictures;
    // it is removed when main returns.
    QTemporaryDir dataDir;
    const QString pagesDir = parser.isSet("pages") ? parser.value("pages")
                                                   : QDir(dataDir.path()).filePath("pages");
    writePages(pagesDir);

    // --units is read with toInt, so a value that is not a number gives zero units.
    QList<Book> books = parser.isSet("empty")
        ? QList<Book>{}
        : sampleBooks(parser.value("units").toInt(), parser.isSet("long-names"));
    HttpTestServer server;
    // The scripted server starts even with --server, and a failure to listen ends the program with
    // code 1.
    if (!server.listen())
        return 1;
    scriptServer(server, books);

    // With --server the page talks to a real server instead, signed in as
    // --user with the password read from standard input.
    const bool real = parser.isSet("server");
    const QString user = real ? parser.value("user") : QStringLiteral("demo");
    QString password = QStringLiteral("pw");
    // Only --server reads a password, one line from standard input; the scripted login route
    // answers every request the same way.
    if (real) {
        QTextStream in(stdin);
        password = in.readLine();
    }
    auto context = AppContext::create(dataDir.path());
    context->api->setBaseUrl(real ? parser.value("server") : server.baseUrl());
    context->settings->setLastUserName(user);
    // What happens next waits for loginSucceeded, connected below.
    context->auth->login(user, password, false);

    ManagementPage page(context.get(), nullptr, false);
    page.setWindowTitle(QStringLiteral("墨笺学伴 · 管理"));
    page.resize(parser.value("width").toInt(), 680);
    page.show();
    // Runs on each successful login: reloads the page, then opens WHAT half a second later.
    QObject::connect(context->auth.get(), &AuthService::loginSucceeded, &page, [&] {
        page.reload();
        const QString what = parser.value("open");
        if (what.isEmpty())
            return;
        // Captures parser, page and context by reference; all of them live in main until exec
        // returns.
        QTimer::singleShot(500, &page, [&, what] {
            if (what == QStringLiteral("book"))
                buttonIn(&page, "editBookButton")->click();
            else if (what == QStringLiteral("unit"))
                buttonIn(&page, "addUnitButton")->click();
            else
                openLessonFlow(&page, context.get(), what, pagesDir,
                               parser.value("camera-module"));
        });
    });
    const int code = app.exec();
    // Cancels any recognition still running before the context is destroyed.
    context->lessonOcr->cancel();
    return code;
}
