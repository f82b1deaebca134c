// The management page with the real context: edits saved through the
// companion server and found again after a restart, drafts that survive a
// failed save or a closed window, book files imported and exported, name
// checks, selection, and the splitter's orientation.

#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "core/BookJson.h"
#include "core/DraftStore.h"
#include "core/TextbookText.h"
#include "core/repository/BookRepository.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "ui/management/ManagementPage.h"

#include "ServerHarness.h"
#include "support/HttpTestServer.h"
#include "support/ModalDriver.h"
#include "support/WidgetLookup.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

// Every test runs against an HTTP test server that starts listening once, plus a fresh AppContext
// that init builds on an emptied temporary directory, with default routes that serve the grade-one
// book and accept saves. The tests then build a ManagementPage on that context and reach its
// widgets only by object name. A ModalDriver gets its steps queued before the click that opens a
// dialog or message box. It records each box as "title|text", so tests can compare exactly what
// the user was asked. One test swaps the scripted server for a ServerHarness companion server and
// signs in for real. kUser is the account name given to every context and to every draft lookup.
const QString kUser = QStringLiteral("demo");

// Each lesson gets its own id from newId, so lessons that share a name or title still differ; an
// empty title is allowed and is passed straight through.
Lesson lesson(const QString &name, const QString &title)
{
    Lesson l;
    l.id = newId();
    l.name = name;
    l.title = title;
    return l;
}

// Two units hold two and three lessons. "2 秋天" has no title, so its row shows only the name, while
// "1 春天" shows as "1 春天 · 春天". The selection test depends on this split.
Book gradeOne()
{
    Book book;
    book.name = QStringLiteral("一年级上册");
    book.units = {Unit{QStringLiteral("u1"), QStringLiteral("第一单元"),
                       {lesson(QStringLiteral("1 春天"), QStringLiteral("春天")),
                        lesson(QStringLiteral("2 秋天"), {})}},
                  Unit{QStringLiteral("u2"), QStringLiteral("第二单元"),
                       {lesson(QStringLiteral("3 小小的船"), QStringLiteral("小小的船")),
                        lesson(QStringLiteral("4 江南"), QStringLiteral("江南")),
                        lesson(QStringLiteral("5 四季"), QStringLiteral("四季"))}}};
    return book;
}

// Wraps the books in the envelope the page expects, status 0 plus data, sent as compact JSON.
HttpReply booksReply(const QList<Book> &books)
{
    // An account without books gets an empty array, as the companion server sends.
    const QJsonValue data = books.isEmpty() ? QJsonValue(QJsonArray()) : booksToServerJson(books);
    return HttpReply::json(QJsonDocument(QJsonObject{{"status", 0}, {"data", data}})
                               .toJson(QJsonDocument::Compact));
}

// A successful SaveBook answer, the default route that init installs for saves.
const HttpReply kSaved = HttpReply::json(R"({"status":0,"data":true})");


// Looks up the push button by object name and left-clicks it. Any modal it opens runs the steps
// already queued on the ModalDriver.
void click(QWidget *parent, const char *name)
{
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

// Collects the item texts in list order, so whole lists can be compared in one QCOMPARE.
QStringList rows(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// A step for the modal driver: types into the named line edit and accepts.
std::function<void(QDialog *)> typeAndAccept(const char *edit, const QString &text)
{
    // The edit name and text are captured by value, because the step runs later, when the driver
    // meets the dialog.
    return [edit, text](QDialog *dialog) {
        child<QLineEdit>(dialog, edit)->setText(text);
        dialog->accept();
    };
}

} // namespace

// Test fixture. Qt Test calls init before each test slot and cleanup after it, so no state carries
// over between tests.
class TestManagementPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Starts listening once in initTestCase. init replaces its routes and clears its request log
    // before each test.
    HttpTestServer m_server;
    // Rebuilt by init and released by cleanup. Tests that simulate a restart replace it
    // themselves.
    std::unique_ptr<AppContext> m_context;

    // Roots the context in the temporary directory and points its API at the given server. It
    // stores kUser as the last user name, the same account that hasDraft asks the DraftStore
    // about.
    std::unique_ptr<AppContext> newContext(const QString &baseUrl)
    {
        auto context = AppContext::create(m_dir.path());
        context->api->setBaseUrl(baseUrl);
        context->settings->setLastUserName(kUser);
        return context;
    }

    // A page on the scripted server's books, loaded.
    std::unique_ptr<ManagementPage> loadedPage()
    {
        auto page = std::make_unique<ManagementPage>(m_context.get());
        page->resize(900, 600);
        page->show();
        // Polls for up to 10 s until the status label starts with the loaded prefix, as in "已加载 1
        // 本书".
        const bool loaded = QTest::qWaitFor(
            [&] { return status(page.get()).startsWith(QStringLiteral("已加载")); }, 10000);
        // Returns null on timeout, so each caller's QVERIFY(page) fails clearly instead of testing
        // a page that never loaded.
        return loaded ? std::move(page) : nullptr;
    }

    static QString status(ManagementPage *page)
    {
        return child<QLabel>(page, "managementStatus")->text();
    }
    // These accessors look widgets up again on every call, so they always reach the page's current
    // children.
    static QString dirtyText(ManagementPage *page) { return child<QLabel>(page, "dirtyLabel")->text(); }
    static QListWidget *units(ManagementPage *page) { return child<QListWidget>(page, "unitList"); }
    static QListWidget *lessons(ManagementPage *page)
    {
        return child<QListWidget>(page, "lessonList");
    }
    static QComboBox *bookCombo(ManagementPage *page)
    {
        return child<QComboBox>(page, "managementBookCombo");
    }

    // Writes the book with exportBookJson into the temporary directory and returns the path.
    // Imports therefore read exactly what an export would produce.
    QString bookFile(const QString &name, const Book &book)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(exportBookJson(book));
        return path;
    }

    // Checks the DraftStore under kUser for a draft of the named book.
    bool hasDraft(const QString &bookName) const
    {
        return m_context->drafts->hasDraft(kUser, bookName);
    }

private slots:
    // Fails the whole run early if the server cannot listen, since every test needs its baseUrl.
    void initTestCase() { QVERIFY(m_server.listen()); }

    // Steps run in this order: the directory is wiped (which removes the directory itself, so
    // mkpath recreates it), then routes are reset, then the context is created last. Each test
    // therefore starts with no leftover drafts or backups and with known server replies.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        // Request counts such as waitForRequests(2) and requestCount then cover only the current
        // test.
        m_server.clearRequests();
        m_server.setRoute("GET", "/Scrivo/GetBooks", booksReply({gradeOne()}));
        m_server.setRoute("POST", "/Scrivo/SaveBook", kSaved);
        m_context = newContext(m_server.baseUrl());
    }

    // Releases the context before the next init wipes its directory.
    void cleanup() { m_context.reset(); }

    // Drives a whole edit session against the real companion server, then restarts and checks what
    // came back.
    void editsReachTheCompanionServerAndComeBack()
    {
        ServerHarness server;
        QVERIFY(server.addUser(kUser, QStringLiteral("春眠不觉晓")));
        QVERIFY(server.start());
        // The spy is created before login so the success signal cannot be missed. It waits up to
        // 30 s.
        const auto signIn = [&](AppContext *context) {
            QSignalSpy done(context->auth.get(), &AuthService::loginSucceeded);
            context->auth->login(kUser, QStringLiteral("春眠不觉晓"), false);
            return done.wait(30000);
        };
        // Replaces the context that init built for the scripted server.
        m_context = newContext(server.baseUrl());
        QVERIFY(signIn(m_context.get()));

        auto page = std::make_unique<ManagementPage>(m_context.get());
        page->show();
        // A fresh account has no books, so the page shows its empty prompt and the save button is
        // disabled.
        QTRY_COMPARE(status(page.get()), QStringLiteral("还没有书目，点击“新增书”开始。"));
        QVERIFY(!child<QPushButton>(page.get(), "saveManagementButton")->isEnabled());

        ModalDriver modals;
        modals.onDialog([](QDialog *d) {
            // Blanks around both fields. The status below shows the name trimmed, while the remark
            // is saved untrimmed, as checked after the restart.
            child<QLineEdit>(d, "bookNameEdit")->setText(QStringLiteral("  一年级上册 "));
            child<QLineEdit>(d, "bookRemarkEdit")->setText(QStringLiteral(" 人教版 "));
            d->accept();
        });
        click(page.get(), "addBookButton");
        QCOMPARE(status(page.get()), QStringLiteral("已新增书本：一年级上册（未保存）"));
        QCOMPARE(dirtyText(page.get()), QStringLiteral("有未保存修改"));
        // The draft is written as soon as the book is added, under the trimmed name, before any
        // save.
        QVERIFY(hasDraft(QStringLiteral("一年级上册")));

        // " 第一单元 " is trimmed, so the row reads "第一单元".
        modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral(" 第一单元 ")));
        click(page.get(), "addUnitButton");
        modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral("第二单元")));
        click(page.get(), "addUnitButton");
        QCOMPARE(rows(units(page.get())), (QStringList{"第一单元", "第二单元"}));

        units(page.get())->setCurrentRow(1);
        // Adds two lessons to the second unit. The second has an empty title, so its row shows
        // only "4 江南", without the " · title" part.
        for (const auto &[name, title] : {std::pair{"3 小小的船", "小小的船"}, {"4 江南", ""}}) {
            modals.onDialog([name, title](QDialog *d) {
                child<QLineEdit>(d, "lessonNameEdit")->setText(QString::fromUtf8(name));
                child<QLineEdit>(d, "lessonTitleEdit")->setText(QString::fromUtf8(title));
                child<QPlainTextEdit>(d, "lessonContentEdit")->setPlainText(QStringLiteral("弯弯的月儿"));
                d->accept();
            });
            // The second unit is selected again before each click, so both lessons go into it.
            units(page.get())->setCurrentRow(1);
            click(page.get(), "addLessonButton");
        }
        QCOMPARE(status(page.get()), QStringLiteral("已新增课文（未保存）"));
        units(page.get())->setCurrentRow(1);
        QCOMPARE(rows(lessons(page.get())), (QStringList{"3 小小的船 · 小小的船", "4 江南"}));

        // Renaming the book updates the combo box text.
        modals.onDialog(typeAndAccept("bookNameEdit", QStringLiteral("一年级上册（新版）")));
        click(page.get(), "editBookButton");
        QCOMPARE(bookCombo(page.get())->currentText(), QStringLiteral("一年级上册（新版）"));

        // Adds a throwaway book and deletes it. The Yes answer is queued before the click because
        // the confirmation box is modal.
        modals.onDialog(typeAndAccept("bookNameEdit", QStringLiteral("草稿本")));
        click(page.get(), "addBookButton");
        modals.answer(QMessageBox::Yes);
        click(page.get(), "deleteBookButton");
        QCOMPARE(modals.boxes().last(), QStringLiteral("删除书本|确定删除《草稿本》吗？"));
        // Deleting the book leaves exactly one backup file, in a folder named by
        // DraftStore::hashedName for the user.
        QCOMPARE(QDir(m_dir.filePath("backups/" + DraftStore::hashedName(kUser)))
                     .entryList(QDir::Files)
                     .size(),
                 1);
        // Only the renamed book remains.
        QCOMPARE(bookCombo(page.get())->count(), 1);

        // Row 1 of the second unit is "4 江南", which the next click deletes.
        units(page.get())->setCurrentRow(1);
        lessons(page.get())->setCurrentRow(1);
        modals.answer(QMessageBox::Yes);
        click(page.get(), "deleteLessonButton");
        QCOMPARE(modals.boxes().last(), QStringLiteral("删除课文|确定删除课文《4 江南》吗？"));

        // The save confirmation states the book count, here 1.
        modals.answer(QMessageBox::Yes);
        click(page.get(), "saveManagementButton");
        QCOMPARE(modals.boxes().last(),
                 QStringLiteral("保存书目|将保存当前账号的全部 1 本书，确定继续吗？"));
        // The real server may be slow, so the wait is up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(status(page.get()), QStringLiteral("保存成功，共 1 本书"), 30000);
        QVERIFY(!page->hasUnsavedChanges());
        QVERIFY(dirtyText(page.get()).isEmpty());
        // A successful save removes the draft of the saved book.
        QVERIFY(!hasDraft(QStringLiteral("一年级上册（新版）")));
        // Every dialog and box that appeared had a queued step.
        QVERIFY(modals.unexpected().isEmpty());

        // A restart: a new context and page find the saved books again.
        page.reset();
        // The page goes first because it was given a raw pointer to this context.
        m_context.reset();
        m_context = newContext(server.baseUrl());
        QVERIFY(signIn(m_context.get()));
        page = std::make_unique<ManagementPage>(m_context.get());
        QTRY_COMPARE_WITH_TIMEOUT(status(page.get()), QStringLiteral("已加载 1 本书"), 30000);
        QCOMPARE(bookCombo(page.get())->currentText(), QStringLiteral("一年级上册（新版）"));
        QCOMPARE(rows(units(page.get())), (QStringList{"第一单元", "第二单元"}));
        units(page.get())->setCurrentRow(1);
        // Only the first lesson is left in unit two, because "4 江南" was deleted before saving.
        QCOMPARE(rows(lessons(page.get())), QStringList{"3 小小的船 · 小小的船"});
        const Book saved = m_context->books->books().first();
        // The remark keeps its surrounding blanks, unlike the book name.
        QCOMPARE(saved.remark, QStringLiteral(" 人教版 "));
        QCOMPARE(saved.units.at(1).lessons.first().content, QStringLiteral("弯弯的月儿"));
    }

    // Saves fail with HTTP 500. The edit, the draft and the unsaved state must all survive.
    void failedSaveKeepsEditsAndDraft()
    {
        m_server.setRoute("POST", "/Scrivo/SaveBook", HttpReply::json("{}", 500));
        auto page = loadedPage();
        QVERIFY(page);
        ModalDriver modals;
        modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral("识字单元")));
        click(page.get(), "editUnitButton");
        QCOMPARE(status(page.get()), QStringLiteral("已修改单元（未保存）"));
        QVERIFY(hasDraft(QStringLiteral("一年级上册")));

        page->saveNow(false);
        auto *save = child<QPushButton>(page.get(), "saveManagementButton");
        // The save button stays disabled while the request is in flight and is enabled again once
        // the request fails.
        QVERIFY(!save->isEnabled());
        QCOMPARE(status(page.get()), QStringLiteral("正在保存…"));
        QTRY_VERIFY(status(page.get()).startsWith(QStringLiteral("保存失败：")));
        // The failure status ends with a note that the draft was kept.
        QVERIFY(status(page.get()).endsWith(QStringLiteral("（草稿已保留）")));
        QVERIFY(save->isEnabled());
        QVERIFY(page->hasUnsavedChanges());
        QCOMPARE(dirtyText(page.get()), QStringLiteral("有未保存修改"));
        QCOMPARE(rows(units(page.get())).first(), QStringLiteral("识字单元"));
        QVERIFY(hasDraft(QStringLiteral("一年级上册")));
    }

    // The save reply is held, so a second edit can happen while the save is still in flight.
    void editsMadeWhileSavingStayUnsaved()
    {
        m_server.setRoute("POST", "/Scrivo/SaveBook", HttpReply::held(R"({"status":0,"data":true})"));
        auto page = loadedPage();
        QVERIFY(page);
        ModalDriver modals;
        modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral("识字单元")));
        click(page.get(), "editUnitButton");
        page->saveNow(false);
        // Two requests means the load GET and the save POST. The second edit below therefore comes
        // after the save started.
        QVERIFY(m_server.waitForRequests(2));
        modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral("第二单元（新）")));
        units(page.get())->setCurrentRow(1);
        click(page.get(), "editUnitButton");
        // Releasing the reply makes the save succeed, but the page still has unsaved changes. The
        // second edit is not part of what was sent, so its draft stays.
        m_server.releaseHeld();
        QTRY_COMPARE(status(page.get()), QStringLiteral("保存成功，共 1 本书"));
        QVERIFY(page->hasUnsavedChanges());
        QCOMPARE(rows(units(page.get())), (QStringList{"识字单元", "第二单元（新）"}));
        QVERIFY(hasDraft(QStringLiteral("一年级上册")));
    }

    // The book list reply is held, so an import happens while loading is still in progress.
    void editsMadeWhileLoadingAreKept()
    {
        m_server.setRoute("GET", "/Scrivo/GetBooks", HttpReply::held(
            QJsonDocument(QJsonObject{{"status", 0}, {"data", booksToServerJson({gradeOne()})}}).toJson()));
        ManagementPage page(m_context.get());
        // The page shows its loading status right after construction, without being shown on
        // screen.
        QCOMPARE(status(&page), QStringLiteral("正在加载书目…"));
        // One request, the GET, confirms that loading has started before the import.
        QVERIFY(m_server.waitForRequests(1));
        Book other;
        other.name = QStringLiteral("二年级上册");
        // The imported book becomes the current one while the server's answer is still pending.
        page.importBookFiles({bookFile(QStringLiteral("other.json"), other)});
        m_server.releaseHeld();
        // The repository holds only the server's one book once the reply arrives.
        QTRY_COMPARE(m_context->books->books().size(), 1);
        // A short wait lets queued page updates run before the checks.
        QTest::qWait(20);
        QVERIFY(page.hasUnsavedChanges());
        // The late load does not replace the imported book in the page.
        QCOMPARE(bookCombo(&page)->currentText(), QStringLiteral("二年级上册"));
        QCOMPARE(status(&page), QStringLiteral("已导入书本（未保存）"));
    }

    // Runs the restart once accepting the draft prompt and once declining it.
    void draftIsOfferedAfterARestart_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restored") << true;
        QTest::newRow("declined") << false;
    }

    void draftIsOfferedAfterARestart()
    {
        QFETCH(bool, restore);
        {
            auto page = loadedPage();
            QVERIFY(page);
            ModalDriver modals;
            modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral("识字单元")));
            click(page.get(), "editUnitButton");
        } // the window closes without saving
        // A new context on the same directory stands for a restart and finds the earlier draft.
        m_context.reset();
        m_context = newContext(m_server.baseUrl());

        ModalDriver modals;
        // The answer is queued before the page is built, because the draft prompt appears while
        // the page loads.
        modals.answer(restore ? QMessageBox::Yes : QMessageBox::No);
        auto page = std::make_unique<ManagementPage>(m_context.get());
        QTRY_VERIFY(modals.allStepsDone());
        QCOMPARE(modals.boxes(),
                 QStringList{QStringLiteral("发现未保存草稿|《一年级上册》有未保存的草稿，是否恢复？")});
        const QString restored = QStringLiteral("已恢复《一年级上册》的未保存草稿");
        // Declining falls back to the server's data and its plain loaded status.
        QCOMPARE(status(page.get()), restore ? restored : QStringLiteral("已加载 1 本书"));
        QCOMPARE(rows(units(page.get())).first(),
                 restore ? QStringLiteral("识字单元") : QStringLiteral("第一单元"));
        QCOMPARE(page->hasUnsavedChanges(), restore);
        QCOMPARE(dirtyText(page.get()), restore ? QStringLiteral("已恢复草稿（未保存）") : QString());

        // Reloading neither asks again nor loses the restored draft.
        click(page.get(), "reloadManagementButton");
        QCOMPARE(status(page.get()), restore ? restored : QStringLiteral("已加载 1 本书"));
        QCOMPARE(rows(units(page.get())).first(),
                 restore ? QStringLiteral("识字单元") : QStringLiteral("第一单元"));
        // Still one box after the reload, so the prompt is not asked again.
        QCOMPARE(modals.boxes().size(), 1);
        QVERIFY(modals.unexpected().isEmpty());
    }

    // Each row gives the file content, the answer to queue (0 means none), the expected boxes, the
    // books in the combo box, the first unit and the status.
    void importOutcomes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("books");
        QTest::addColumn<QString>("firstUnit");
        QTest::addColumn<QString>("status");

        Book same = gradeOne();
        // Same name as the loaded book but a different unit, so importing it tests overwriting.
        same.units = {Unit{QStringLiteral("x"), QStringLiteral("导入的单元"), {}}};
        Book other = same;
        other.name = QStringLiteral("二年级上册");
        Book broken = other;
        // A copy of the first unit is appended, so "导入的单元" appears twice and the import is
        // refused.
        broken.units.append(broken.units.first());
        const QString existing = QStringLiteral("书本已存在|已存在《一年级上册》，是否覆盖？");

        QTest::newRow("existing name, no") << exportBookJson(same) << int(QMessageBox::No)
                                           << QStringList{existing} << QStringList{"一年级上册"}
                                           << "第一单元" << "已加载 1 本书";
        QTest::newRow("existing name, yes") << exportBookJson(same) << int(QMessageBox::Yes)
                                            << QStringList{existing} << QStringList{"一年级上册"}
                                            << "导入的单元" << "已导入并覆盖（未保存）";
        // A new name asks nothing, so answer 0 queues no step and the boxes stay empty.
        QTest::newRow("new name") << exportBookJson(other) << 0 << QStringList{}
                                  << QStringList{"一年级上册", "二年级上册"} << "导入的单元"
                                  << "已导入书本（未保存）";
        // Content that is not JSON is refused with an error box, and the loaded book stays
        // untouched.
        QTest::newRow("not JSON") << QByteArray("春天") << int(QMessageBox::Ok)
                                  << QStringList{"导入失败|导入文件不是有效的 JSON 对象"}
                                  << QStringList{"一年级上册"} << "第一单元" << "已加载 1 本书";
        QTest::newRow("repeated unit") << exportBookJson(broken) << int(QMessageBox::Ok)
                                       << QStringList{"导入失败|《二年级上册》中存在重复单元：导入的单元"}
                                       << QStringList{"一年级上册"} << "第一单元" << "已加载 1 本书";
    }

    void importOutcomes()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, answer);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, books);
        QFETCH(QString, firstUnit);
        QFETCH(QString, status);
        auto page = loadedPage();
        QVERIFY(page);
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("书本.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        ModalDriver modals;
        // A step is queued only when the row expects a box.
        if (answer)
            modals.answer(QMessageBox::StandardButton(answer));
        // dropFiles reports whether the page accepted the dropped paths.
        QVERIFY(dropFiles(page.get(), {path}));
        QTRY_VERIFY(modals.allStepsDone());
        // A short wait lets any follow-up updates after the last step settle before the checks.
        QTest::qWait(20);
        QCOMPARE(modals.boxes(), boxes);
        QStringList names;
        for (int i = 0; i < bookCombo(page.get())->count(); ++i)
            names.append(bookCombo(page.get())->itemText(i));
        QCOMPARE(names, books);
        QCOMPARE(rows(units(page.get())).first(), firstUnit);
        QCOMPARE(this->status(page.get()), status);
        // Only outcomes that change the books end with the unsaved suffix. Refusals and a declined
        // overwrite leave the page clean.
        QCOMPARE(page->hasUnsavedChanges(), status.endsWith(QStringLiteral("（未保存）")));
    }

    // A dropped non-book file is refused outright, with no dialog.
    void onlyBookFilesAreTakenByDrop()
    {
        auto page = loadedPage();
        QVERIFY(page);
        const QString picture = QDir(m_dir.path()).filePath(QStringLiteral("page.png"));
        // An empty .png file is enough, since the check concerns the file kind.
        QFile(picture).open(QIODevice::WriteOnly);
        QVERIFY(!dropFiles(page.get(), {picture}));
    }

    void exportWritesTheBookDocument()
    {
        auto page = loadedPage();
        QVERIFY(page);
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("导出.json"));
        ModalDriver modals;
        QString proposed;
        // The step records the file name the dialog first proposes, then types the target path.
        modals.onDialog([&](QDialog *d) {
            auto *files = qobject_cast<QFileDialog *>(d);
            QVERIFY(files);
            proposed = files->selectedFiles().value(0);
            // What the user types into the file name field.
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            d->accept(); // the file dialog checks the choice first
        });
        click(page.get(), "exportBookButton");
        // The proposed file name is the book's name with a .json suffix.
        QVERIFY(proposed.endsWith(QStringLiteral("一年级上册.json")));
        QCOMPARE(status(page.get()), QStringLiteral("已导出到：%1").arg(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The written file reads back with bookFromLocalJson and matches the repository's book
        // exactly.
        const Result<Book> read = bookFromLocalJson(file.readAll());
        QVERIFY(read.ok);
        QCOMPARE(read.value, m_context->books->books().first());
    }

    // The rows show that names are compared trimmed but with case kept. "grade 1" passes next to
    // "Grade 1", while " 一年级上册 " collides with the existing book.
    void bookNamesAreComparedAsTrimmed_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("new name with blanks around an existing one") << false << " 一年级上册 " << true;
        QTest::newRow("new name differing in case") << false << "grade 1" << false;
        QTest::newRow("rename to its own name") << true << "一年级上册" << false;
        QTest::newRow("rename to another book's name") << true << "Grade 1" << true;
    }

    // Two books are loaded, so the combo box ends with 3 entries only after a successful add. A
    // rename or a refusal leaves 2.
    void bookNamesAreComparedAsTrimmed()
    {
        QFETCH(bool, rename);
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        Book second;
        second.name = QStringLiteral("Grade 1");
        m_server.setRoute("GET", "/Scrivo/GetBooks", booksReply({gradeOne(), second}));
        auto page = loadedPage();
        QVERIFY(page);
        ModalDriver modals;
        modals.onDialog(typeAndAccept("bookNameEdit", typed));
        if (refused)
            modals.answer(QMessageBox::Ok);
        click(page.get(), rename ? "editBookButton" : "addBookButton");
        QCOMPARE(modals.texts(), refused ? QStringList{"书名已存在"} : QStringList{});
        QCOMPARE(bookCombo(page.get())->count(), rename || refused ? 2 : 3);
        // Renaming a book to its own name still counts as an unsaved change.
        QCOMPARE(page->hasUnsavedChanges(), !refused);
    }

    // A name made only of blanks brings up a box and reopens the dialog with the text unchanged.
    // The second step checks the text, then cancels.
    void blankNamesStayInTheDialog()
    {
        auto page = loadedPage();
        QVERIFY(page);
        ModalDriver modals;
        modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral("   ")));
        modals.answer(QMessageBox::Ok);
        modals.onDialog([](QDialog *d) {
            QCOMPARE(child<QLineEdit>(d, "unitNameEdit")->text(), QStringLiteral("   "));
            d->reject();
        });
        click(page.get(), "addUnitButton");
        QCOMPARE(modals.boxes(), QStringList{QStringLiteral("提示|单元名称不能为空")});
        // Still the two loaded units, and nothing unsaved.
        QCOMPARE(units(page.get())->count(), 2);
        QVERIFY(!page->hasUnsavedChanges());
    }

    // The first unit is selected after loading, so its two lessons show. Selecting the second unit
    // lists its three lessons.
    void selectionFollowsUnitsAndLessons()
    {
        auto page = loadedPage();
        QVERIFY(page);
        QCOMPARE(rows(lessons(page.get())), (QStringList{"1 春天 · 春天", "2 秋天"}));
        units(page.get())->setCurrentRow(1);
        QCOMPARE(lessons(page.get())->count(), 3);
        lessons(page.get())->setCurrentRow(2);

        ModalDriver modals;
        QString shown;
        modals.onDialog([&shown](QDialog *d) {
            shown = child<QLineEdit>(d, "lessonNameEdit")->text();
            child<QLineEdit>(d, "lessonTitleEdit")->setText(QStringLiteral("四季歌"));
            d->accept();
        });
        // Enter on the list edits the lesson, as "编辑课文" does.
        QTest::keyClick(lessons(page.get()), Qt::Key_Return);
        QCOMPARE(shown, QStringLiteral("5 四季"));
        QCOMPARE(status(page.get()), QStringLiteral("已修改课文（未保存）"));
        // The page's row shows the new title straight away.
        QCOMPARE(lessons(page.get())->item(2)->text(), QStringLiteral("5 四季 · 四季歌"));
        QCOMPARE(m_context->books->books().first().units.at(1).lessons.at(2).title,
                 QStringLiteral("四季")); // the repository keeps what was loaded
    }

    // Deleting the current book moves the selection to the first remaining book. "Grade 1" has no
    // units, so the unit list is empty and unit editing is disabled.
    void deletingTheCurrentBookSelectsTheFirst()
    {
        Book second;
        second.name = QStringLiteral("Grade 1");
        m_server.setRoute("GET", "/Scrivo/GetBooks", booksReply({gradeOne(), second}));
        auto page = loadedPage();
        QVERIFY(page);
        QCOMPARE(bookCombo(page.get())->currentText(), QStringLiteral("一年级上册"));
        ModalDriver modals;
        modals.answer(QMessageBox::Yes);
        click(page.get(), "deleteBookButton");
        QCOMPARE(bookCombo(page.get())->currentText(), QStringLiteral("Grade 1"));
        QCOMPARE(status(page.get()), QStringLiteral("已删除书本（未保存）"));
        QVERIFY(units(page.get())->count() == 0);
        QVERIFY(!child<QPushButton>(page.get(), "editUnitButton")->isEnabled());
    }

    // Renaming the first unit to "第二单元" duplicates the second unit. Saving then stops at
    // validation, shows the message in a box and in the status, and sends nothing.
    void savingChecksFirst()
    {
        auto page = loadedPage();
        QVERIFY(page);
        ModalDriver modals;
        modals.onDialog(typeAndAccept("unitNameEdit", QStringLiteral("第二单元")));
        click(page.get(), "editUnitButton");
        modals.answer(QMessageBox::Ok);
        click(page.get(), "saveManagementButton");
        const QString message = QStringLiteral("《一年级上册》中存在重复单元：第二单元");
        QCOMPARE(modals.boxes(), QStringList{"校验失败|" + message});
        QCOMPARE(status(page.get()), message);
        QCOMPARE(m_server.requestCount("/Scrivo/SaveBook"), 0);
    }

    // With no books at all, saveNow only sets a status and sends no request.
    void emptyListIsNotSaved()
    {
        m_server.setRoute("GET", "/Scrivo/GetBooks", booksReply({}));
        ManagementPage page(m_context.get());
        QTRY_COMPARE(status(&page), QStringLiteral("还没有书目，点击“新增书”开始。"));
        page.saveNow(true);
        QCOMPARE(status(&page), QStringLiteral("没有可保存的书目"));
        QCOMPARE(m_server.requestCount("/Scrivo/SaveBook"), 0);
    }

    // The step refreshes the repository while the unit dialog is open. QTRY_VERIFY spins the event
    // loop until the refresh completes, and the accepted edit must still land on the page's book.
    void aRefreshDuringAnEditDoesNotPullTheBookAway()
    {
        auto page = loadedPage();
        QVERIFY(page);
        ModalDriver modals;
        modals.onDialog([this](QDialog *d) {
            // Another page refreshes the account's books meanwhile.
            bool refreshed = false;
            m_context->books->refresh([&refreshed](Result<bool>) { refreshed = true; });
            QTRY_VERIFY(refreshed);
            child<QLineEdit>(d, "unitNameEdit")->setText(QStringLiteral("识字单元"));
            d->accept();
        });
        click(page.get(), "editUnitButton");
        QCOMPARE(rows(units(page.get())).first(), QStringLiteral("识字单元"));
        QVERIFY(page->hasUnsavedChanges());
    }

    // The threshold lies between 759 and 760 pixels of width: narrower pages stack the panes
    // vertically.
    void splitterTurnsVerticalWhenNarrow()
    {
        auto page = loadedPage();
        QVERIFY(page);
        auto *splitter = child<QSplitter>(page.get(), "managementSplitter");
        page->resize(759, 600);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        page->resize(760, 600);
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
    }
};

// Creates the application object and runs every private slot, with init and cleanup around each
// test.
QTEST_MAIN(TestManagementPage)
#include "tst_managementpage.moc"
