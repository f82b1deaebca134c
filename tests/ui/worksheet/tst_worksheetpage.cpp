// The worksheet page against the companion server (its dictionary answers the
// word requests): the scope tree's check states and the selections it sends,
// generating and "换一批", options that invalidate a worksheet, export, and
// how the preview rows are built and painted.

#include "ServerHarness.h"
#include "support/HttpTestServer.h"
#include "support/WidgetLookup.h"
#include "ui/PageTestContext.h"

#include "app/SettingsStore.h"
#include "ui/worksheet/WorksheetPage.h"
#include "ui/worksheet/WorksheetPreview.h"
#include "ui/worksheet/WorksheetPreviewDelegate.h"
#include "ui/worksheet/WorksheetScopeTree.h"
#include "worksheet/QuestionType.h"
#include "worksheet/QuestionTypeRegistry.h"
#include "worksheet/FillBlankType.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace bw;
using namespace bw::test;

// Registers PreviewRow as a metatype so it can be used as a QTest data column.
Q_DECLARE_METATYPE(bw::PreviewRow)

namespace {

// Every user added to the harness gets this password.
const QString kPassword = QStringLiteral("春眠不觉晓");
const QString kBook = QStringLiteral("二年级上册");

// One book with two units and three lessons, plus an empty second book, so the scope tree has two
// top-level items.
QList<Book> testBooks()
{
    return {book(kBook,
                 {unit(QStringLiteral("u1"), QStringLiteral("第一单元"),
                       {lesson(QStringLiteral("l1"), QStringLiteral("1 小蝌蚪找妈妈"),
                               QStringLiteral("两 哪 宽 顶 眼 睛 肚 皮 孩 跳")),
                        lesson(QStringLiteral("l2"), QStringLiteral("2 我是什么"),
                               QStringLiteral("办 法 如 today 已 经 却 变"))}),
                  unit(QStringLiteral("u2"), QStringLiteral("第二单元"),
                       {lesson(QStringLiteral("l3"), QStringLiteral("3 植物妈妈有办法"),
                               QStringLiteral("法 娃 它 们 知 识 毛 更"))})}),
            book(QStringLiteral("另一本书"), {})};
}

// Walks a "/"-separated path of item texts from the top level downward. It returns null as soon as
// one level has no match, and the first match wins among duplicates. For example, kBook + "/第一单元"
// finds the book, then its child with that text.
QTreeWidgetItem *treeItem(QTreeWidget *tree, const QString &path)
{
    QTreeWidgetItem *item = nullptr;
    for (const QString &name : path.split(QLatin1Char('/'))) {
        QTreeWidgetItem *found = nullptr;
        const int count = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem *candidate = item ? item->child(i) : tree->topLevelItem(i);
            if (candidate->text(0) == name)
                found = candidate;
        }
        if (!found)
            return nullptr;
        item = found;
    }
    return item;
}

QString status(QWidget *page)
{
    return child<QLabel>(page, "worksheetStatus")->text();
}

// One book whose only lesson has the given writing list, in the server's form.
QByteArray booksReply(const QString &writing)
{
    // BooksContent carries the units as a JSON text string nested inside the reply, not as a
    // nested array.
    const QJsonArray lessons{QJsonObject{{"LessonName", "1 长文"}, {"WritingWords", writing}}};
    const QJsonArray units{QJsonObject{{"UnitName", "第一单元"}, {"Lessons", lessons}}};
    const QJsonObject book{{"BooksName", "一本书"},
                           {"BooksContent", QString::fromUtf8(QJsonDocument(units).toJson())}};
    return QJsonDocument(QJsonObject{{"status", 0},
                                     {"data", QJsonObject{{"Books", QJsonArray{book}}}}})
        .toJson();
}

// One dictionary entry per character, each with the single word char + "天". The whole list travels
// as compact JSON text inside Message.
QByteArray wordsReply(const QString &chars)
{
    QJsonArray items;
    for (const QChar c : chars)
        items.append(QJsonObject{{"生字", QString(c)}, {"词汇", QJsonArray{QString(c) + "天"}}});
    const QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"词语", items}}).toJson(QJsonDocument::Compact));
    return QJsonDocument(QJsonObject{{"Success", true}, {"Message", text}}).toJson();
}

// The third value is the target's index within word, found by indexOf.
WorksheetQuestion question(const QString &word, QChar target, const QString &pinyin)
{
    return {word, target, int(word.indexOf(target)), pinyin, QString(target)};
}

} // namespace

class TestWorksheetPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerHarness> m_server;
    // One directory for the whole run; each user gets a subdirectory named after them.
    QTemporaryDir m_dir;
    std::unique_ptr<PageTestContext> m_app;

    // Returns null if the user cannot be added or sign-in fails, and callers QVERIFY the result.
    std::unique_ptr<PageTestContext> signedIn(const QString &user)
    {
        auto app = std::make_unique<PageTestContext>(m_dir.filePath(user), m_server->baseUrl());
        if (!m_server->addUser(user, kPassword) || !app->signIn(user, kPassword))
            return nullptr;
        return app;
    }

    // Generates with the page's buttons and waits for the worksheet.
    bool generateWith(WorksheetPage &page, const char *buttonName)
    {
        // Generation runs asynchronously, so this waits up to 30 seconds for hasDocument. It
        // returns false on timeout.
        QTest::mouseClick(child<QPushButton>(&page, buttonName), Qt::LeftButton);
        return QTest::qWaitFor([&] { return page.hasDocument(); }, 30000);
    }

private slots:
    // The server and the teacher account with the test books are set up once and shared by every
    // test.
    void initTestCase()
    {
        m_server = std::make_unique<ServerHarness>();
        QVERIFY(m_server->start());
        m_app = signedIn(QStringLiteral("teacher"));
        QVERIFY(m_app);
        QVERIFY(m_app->saveBooks(testBooks()));
    }

    void cleanupTestCase() { m_app.reset(); }

    void treeStatesAndTheSelectionsTheySend()
    {
        WorksheetPage page(m_app->context(), nullptr);
        auto *tree = child<QTreeWidget>(&page, "worksheetTree");
        QTreeWidgetItem *bookItem = treeItem(tree, kBook);
        QTreeWidgetItem *unit1 = treeItem(tree, kBook + "/第一单元");
        QTreeWidgetItem *lesson2 = treeItem(tree, kBook + "/第一单元/2 我是什么");
        // The current book is ticked from the start, with everything in it.
        QCOMPARE(bookItem->checkState(0), Qt::Checked);
        QCOMPARE(lesson2->checkState(0), Qt::Checked);
        // A fully ticked book is sent as one selection with empty unit and lesson, not as its
        // lessons.
        QCOMPARE(selectedScopes(tree), QList<ScopeSelection>({{kBook, {}, {}}}));

        bookItem->setCheckState(0, Qt::Unchecked);
        // Unticking the book clears every descendant.
        QCOMPARE(lesson2->checkState(0), Qt::Unchecked);
        QVERIFY(selectedScopes(tree).isEmpty());

        lesson2->setCheckState(0, Qt::Checked);
        // One ticked lesson makes its unit and book partial. The selection carries the unit and
        // lesson ids (u1, l2), not their titles.
        QCOMPARE(unit1->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(bookItem->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(selectedScopes(tree),
                 QList<ScopeSelection>({{kBook, QStringLiteral("u1"), QStringLiteral("l2")}}));

        // Ticking the partial unit takes all its lessons; the unit is sent, not them.
        unit1->setCheckState(0, Qt::Checked);
        QCOMPARE(treeItem(tree, kBook + "/第一单元/1 小蝌蚪找妈妈")->checkState(0), Qt::Checked);
        QCOMPARE(bookItem->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(selectedScopes(tree), QList<ScopeSelection>({{kBook, QStringLiteral("u1"), {}}}));

        treeItem(tree, kBook + "/第二单元/3 植物妈妈有办法")->setCheckState(0, Qt::Checked);
        // Ticking unit 2's only lesson makes everything ticked, so the book turns Checked and
        // collapses back to a book-level selection. The empty second book, once ticked, adds its
        // own.
        QCOMPARE(bookItem->checkState(0), Qt::Checked);
        treeItem(tree, QStringLiteral("另一本书"))->setCheckState(0, Qt::Checked);
        QCOMPARE(selectedScopes(tree),
                 QList<ScopeSelection>({{kBook, {}, {}}, {QStringLiteral("另一本书"), {}, {}}}));
    }

    void generateRefusesWithoutScopeOrClasses()
    {
        WorksheetPage page(m_app->context(), nullptr);
        auto *tree = child<QTreeWidget>(&page, "worksheetTree");
        treeItem(tree, kBook)->setCheckState(0, Qt::Unchecked);
        // With nothing ticked, generation is refused with a status message.
        page.generate();
        QCOMPARE(status(&page), QStringLiteral("请先选择出题范围。"));

        treeItem(tree, kBook + "/第一单元")->setCheckState(0, Qt::Checked);
        // With the writing kind unchecked, no kind of character is left, so generation is refused
        // again and no document is made.
        child<QCheckBox>(&page, "worksheetWritingCheck")->setChecked(false);
        page.generate();
        QCOMPARE(status(&page), QStringLiteral("请至少选择一种字类。"));
        QVERIFY(!page.hasDocument());
    }

    void generateExportAndInvalidate()
    {
        WorksheetPage page(m_app->context(), nullptr);
        page.show();
        auto *tree = child<QTreeWidget>(&page, "worksheetTree");
        auto *exportButton = child<QPushButton>(&page, "worksheetExportButton");
        auto *preview = child<QListWidget>(&page, "worksheetPreviewList");
        // The scope is narrowed to unit 1, which is reflected in scopeLabel below.
        treeItem(tree, kBook)->setCheckState(0, Qt::Unchecked);
        treeItem(tree, kBook + "/第一单元")->setCheckState(0, Qt::Checked);
        // Export stays disabled until a worksheet exists.
        QVERIFY(!exportButton->isEnabled());

        QVERIFY(generateWith(page, "worksheetGenerateButton"));
        const WorksheetDocument document = page.document();
        QCOMPARE(document.scopeLabel, kBook + QStringLiteral(" · 第一单元"));
        // Unit 1's two lessons are expected to yield at least 10 questions.
        QVERIFY(document.questions.size() >= 10);
        QVERIFY(exportButton->isEnabled());
        QVERIFY(tree->isEnabled());
        // One preview row per question, each a blank form whose hint is that question's pinyin.
        QCOMPARE(preview->count(), document.questions.size());
        for (int i = 0; i < preview->count(); ++i) {
            QVERIFY(preview->item(i)->data(PreviewBlankFormRole).toBool());
            QCOMPARE(preview->item(i)->data(PreviewHintRole).toString(),
                     document.questions.at(i).pinyin);
        }
        QCOMPARE(status(&page), generatedStatusText(document));

        // An export folder that cannot be created.
        QTemporaryDir out;
        // "file" is a plain file, so the chosen folder "file/sub" cannot be created and the export
        // fails.
        QFile blocker(out.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        page.setFolderChooser([&](QWidget *) { return out.filePath(QStringLiteral("file/sub")); });
        page.exportWorksheet();
        QVERIFY2(status(&page).startsWith(QStringLiteral("导出失败：无法创建导出目录：")),
                 qPrintable(status(&page)));

        // A new folder that can be created. The export is expected to write 4 files: 2 matching
        // ".docx" and 2 matching "答案-".
        const QString folder = out.filePath(QStringLiteral("练习卷"));
        page.setFolderChooser([&](QWidget *) { return folder; });
        page.exportWorksheet();
        QCOMPARE(status(&page),
                 QStringLiteral("已导出 4 个文件到：%1").arg(QDir::toNativeSeparators(folder)));
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 4);
        QCOMPARE(files.filter(QStringLiteral(".docx")).size(), 2);
        QCOMPARE(files.filter(QStringLiteral("答案-")).size(), 2);

        // A cancelled folder choice changes nothing.
        page.setFolderChooser([](QWidget *) { return QString(); });
        // An empty path from the chooser counts as cancelled, so the previous export status stays.
        page.exportWorksheet();
        QVERIFY(status(&page).startsWith(QStringLiteral("已导出 4 个文件到：")));

        // Changing the question count invalidates the worksheet: the preview is cleared, the
        // document dropped and export disabled.
        child<QSpinBox>(&page, "worksheetCountSpin")->setValue(20);
        QCOMPARE(status(&page), QStringLiteral("设置已变更，请重新生成。"));
        QVERIFY(!exportButton->isEnabled());
        QCOMPARE(preview->count(), 0);
        QVERIFY(!page.hasDocument());
        page.exportWorksheet();
        QCOMPARE(status(&page), QStringLiteral("请先生成练习卷再导出。"));
        // exportTo skips the folder chooser but still refuses without a document, giving its own
        // message.
        const Result<void> refused = page.exportTo(folder);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.error.message, QStringLiteral("请先生成练习卷。"));
    }

    void progressShowsAndCancelStops()
    {
        QString chars;
        // 30 distinct characters from consecutive code points, enough for two batches of words.
        for (int i = 0; i < 30; ++i)
            chars.append(QChar(char16_t(0x5C00 + i)));
        HttpTestServer script;
        QVERIFY(script.listen());
        script.setRoute("POST", "/Login/v2",
                        HttpReply::json(R"({"status":0,"data":{"token":"t","userName":"u"}})"));
        script.setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(booksReply(chars)));
        // The first word batch answers 20 characters at once and the second is held. Progress
        // therefore stops at 20/30 until release.
        script.setSequence("POST", "/AI/v2/ScrivoWords",
                           {HttpReply::json(wordsReply(chars.left(20))),
                            HttpReply::held(wordsReply(chars.mid(20)))});
        PageTestContext app(m_dir.filePath(QStringLiteral("scripted")), script.baseUrl());
        QVERIFY(app.signIn(QStringLiteral("u"), QStringLiteral("p")));
        // The books are loaded before the page is built, so the scope tree is filled at
        // construction.
        ResultCatcher<bool> loaded;
        app->books->refresh(loaded.callback());
        QVERIFY(loaded.wait() && loaded.last().ok);

        WorksheetPage page(app.context(), nullptr);
        page.show();
        auto *progress = child<QProgressBar>(&page, "worksheetProgress");
        auto *cancel = child<QPushButton>(&page, "worksheetCancelButton");
        QVERIFY(!cancel->isVisible());
        page.generate();
        QVERIFY(progress->isVisible());
        QVERIFY(cancel->isVisible());
        QVERIFY(!child<QTreeWidget>(&page, "worksheetTree")->isEnabled());
        QVERIFY(!child<QPushButton>(&page, "worksheetRegenerateButton")->isEnabled());
        // The status and progress value count the characters whose words have arrived, here the 20
        // of the first batch.
        QTRY_COMPARE(status(&page), QStringLiteral("正在生成词库… 20/30"));
        QCOMPARE(progress->value(), 20);

        QVERIFY(script.waitForRequests(4)); // login, books, two batches
        // The click comes while the second batch is still held.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(status(&page), QStringLiteral("已取消生成。"));
        QVERIFY(!progress->isVisible());
        QVERIFY(child<QTreeWidget>(&page, "worksheetTree")->isEnabled());
        QVERIFY(child<QPushButton>(&page, "worksheetGenerateButton")->isEnabled());
        script.releaseHeld(); // the cancelled generation's last batch reaches nobody
        // Spinning the event loop lets the released late reply arrive. It must leave the page
        // without a document and keep the cancel status.
        spinEventLoop(100);
        QVERIFY(!page.hasDocument());
        QCOMPARE(status(&page), QStringLiteral("已取消生成。"));
    }

    void eachBatchGetsItsOwnSeed()
    {
        WorksheetPage page(m_app->context(), nullptr);
        // Two runs with the regenerate button must each get a non-zero seed, different from the
        // other.
        QVERIFY(generateWith(page, "worksheetRegenerateButton"));
        const quint32 first = page.document().seed;
        QVERIFY(generateWith(page, "worksheetRegenerateButton"));
        QVERIFY(first != 0);
        QVERIFY(page.document().seed != first);
    }

    void emptyAccountWaitsForBooks()
    {
        std::unique_ptr<PageTestContext> app = signedIn(QStringLiteral("newcomer"));
        QVERIFY(app);
        WorksheetPage page(app->context(), nullptr);
        // An account with no books shows a prompt, and both generate buttons stay disabled.
        QCOMPARE(status(&page),
                 QStringLiteral("当前账号下没有书目，请先在“管理”中创建或导入教材。"));
        QVERIFY(!child<QPushButton>(&page, "worksheetGenerateButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&page, "worksheetRegenerateButton")->isEnabled());

        // Saving books updates the open page without reopening it: new status, generate enabled
        // and a tree of 2 books.
        QVERIFY(app->saveBooks(testBooks()));
        QCOMPARE(status(&page), QStringLiteral("书目已加载，请选择范围后生成。"));
        QVERIFY(child<QPushButton>(&page, "worksheetGenerateButton")->isEnabled());
        QCOMPARE(child<QTreeWidget>(&page, "worksheetTree")->topLevelItemCount(), 2);
    }

    void wordModelLabelFollowsTheSettings()
    {
        WorksheetPage page(m_app->context(), nullptr);
        auto *label = child<QLabel>(&page, "worksheetWordModelLabel");
        QCOMPARE(label->text(), QStringLiteral("组词模型：默认（跟随账号设置）"));
        m_app->context()->settings->setWordService(QStringLiteral("本地词典"));
        m_app->context()->settings->setWordModel(QStringLiteral("dictionary"));
        // The label is recomputed when the page is shown and reads "service · model".
        page.show();
        QCOMPARE(label->text(), QStringLiteral("组词模型：本地词典 · dictionary"));
        m_app->context()->settings->setWordModel(QString());
        page.hide();
        page.show();
        QCOMPARE(label->text(), QStringLiteral("组词模型：默认（跟随账号设置）"));
        // The word service is cleared so later tests start from the default setting.
        m_app->context()->settings->setWordService(QString());
    }

    void previewRowsFollowTheQuestionType_data()
    {
        QTest::addColumn<QString>("typeId");
        QTest::addColumn<QString>("pinyin");
        QTest::addColumn<PreviewRow>("row");
        QTest::newRow("blank with hint")
            << "fill-blank" << "tiān" << PreviewRow{1, true, "春", "tiān", "", ""};
        QTest::newRow("no hint: one line")
            << "fill-blank" << "" << PreviewRow{1, false, "", "", "", "1. 春（　）"};
        QTest::newRow("unknown type: the word")
            << "gone" << "tiān" << PreviewRow{1, false, "", "", "", "春天"};
    }

    void previewRowsFollowTheQuestionType()
    {
        QFETCH(QString, typeId);
        QFETCH(QString, pinyin);
        QFETCH(PreviewRow, row);
        // Only fill-blank is registered, so the type id "gone" finds no type.
        QuestionTypeRegistry types;
        types.registerType(std::make_unique<FillBlankType>());
        WorksheetDocument document;
        document.typeId = typeId;
        document.questions = {question(QStringLiteral("春天"), QChar(u'天'), pinyin)};
        QCOMPARE(previewRows(document, types), QList<PreviewRow>{row});
    }

    void hintIsCentredOverTheBlank_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("hint");
        // One font sized in points and one in pixels, so the layout is checked for both units.
        QFont points = QApplication::font();
        points.setPointSize(12);
        QFont pixels = QApplication::font();
        pixels.setPixelSize(22);
        QTest::newRow("points, first question") << points << 1 << "" << "chūn";
        QTest::newRow("points, two-digit number") << points << 10 << "小" << "chuán";
        QTest::newRow("pixels, words before") << pixels << 7 << "弯弯的" << "yuè";
    }

    void hintIsCentredOverTheBlank()
    {
        QFETCH(QFont, font);
        QFETCH(int, number);
        QFETCH(QString, before);
        QFETCH(QString, hint);
        const QRect rect(0, 0, 480, 60);
        const PreviewRowLayout layout =
            WorksheetPreviewDelegate::blankRowLayout(rect, font, number, before, hint);
        const QFontMetrics metrics(font);
        const QFontMetrics small(WorksheetPreviewDelegate::smallFont(font));
        // The hint font must be smaller than the question font.
        QVERIFY(small.height() < metrics.height());
        // The blank starts exactly where the text before it ends.
        QCOMPARE(layout.blankX - layout.beforeX, metrics.horizontalAdvance(before));
        QVERIFY(layout.beforeX > layout.numberX);
        // The hint's centre must lie within 1 pixel of the blank's centre.
        const int hintCentre = layout.hintX + small.horizontalAdvance(hint) / 2;
        QVERIFY(qAbs(hintCentre - (layout.blankX + layout.blankWidth / 2)) <= 1);
        // The hint sits on its own line above the question.
        QVERIFY(layout.hintBaseline + small.descent() <= layout.baseline - metrics.ascent());

        // What is painted: the ink of the hint line lies over the blank.
        QStandardItemModel model;
        // The item carries the same roles the preview list items use, so paint sees a real row.
        auto *item = new QStandardItem;
        item->setData(number, PreviewNumberRole);
        item->setData(true, PreviewBlankFormRole);
        item->setData(before, PreviewBeforeRole);
        item->setData(hint, PreviewHintRole);
        item->setData(QStringLiteral("的"), PreviewAfterRole);
        model.appendRow(item);
        WorksheetPreviewDelegate delegate;
        QStyleOptionViewItem option;
        option.font = font;
        option.rect = rect;
        option.palette.setColor(QPalette::Text, Qt::black);
        // The row height is one question line plus one hint line plus 16 pixels.
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).height(),
                 metrics.height() + small.height() + 16);
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        // Scans the hint band for dark pixels (gray below 160) and keeps the leftmost and
        // rightmost columns where ink appears.
        int left = rect.width(), right = -1;
        const int hintTop = layout.area.top();
        const int hintBottom = layout.hintBaseline + small.descent();
        for (int y = hintTop; y < hintBottom; ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 160) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        // Some ink must be found; otherwise left would stay above right.
        QVERIFY(right >= left);
        QVERIFY(left >= layout.blankX - 2);
        // The hint ink must stay between the blank's start and the after text's start, with 2
        // pixels of slack.
        QVERIFY(right <= layout.afterX + 2);
        // Painted ink can differ from the advance widths used in the layout, so the centre is
        // allowed 3 pixels here instead of 1.
        QVERIFY(qAbs((left + right) / 2 - (layout.blankX + layout.blankWidth / 2)) <= 3);
    }
};

QTEST_MAIN(TestWorksheetPage)
#include "tst_worksheetpage.moc"
