// The learning home and the browsing pages against the companion server: the
// book cards and the empty state, the current-book chooser, and every button
// with the page and title it opens.

#include "ServerHarness.h"
#include "support/WidgetLookup.h"
#include "ui/PageTestContext.h"

#include "app/SettingsStore.h"
#include "core/repository/BookRepository.h"
#include "ui/PageStack.h"
#include "ui/learning/DictationPage.h"
#include "ui/learning/LearningHomePage.h"
#include "ui/learning/RecognitionPage.h"
#include "kit/ChoiceViewCombo.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;
using namespace bw::test;

namespace {

// The account is registered on the companion server before it starts, and every page test signs in
// with it; this name also keys the current book in the settings store.
const QString kUser = QStringLiteral("小明");
const QString kPassword = QStringLiteral("春眠不觉晓");

// Builds units with ids u1, u2, … and names 第1单元, 第2单元, …, each with no lessons; the outline test
// relies on these names to see where the list is cut.
QList<Unit> numberedUnits(int count)
{
    QList<Unit> units;
    for (int i = 1; i <= count; ++i)
        units.append(unit(QStringLiteral("u%1").arg(i), QStringLiteral("第%1单元").arg(i), {}));
    return units;
}

// 一年级上册: a unit with a titled lesson, one without a title and one without
// Chinese characters in its title and text; 八个单元 and 六个单元 for the outlines.
QList<Book> testBooks()
{
    // The detail page shows the third and fourth strings as 写字表 and 识字表, the sixth as the text,
    // and the outlines show the fifth. Lesson l-2 passes only three strings, so it has none of
    // these; l-3's strings hold no Chinese characters.
    const Unit first = unit(QStringLiteral("u-spring"), QStringLiteral("第一单元 春天"),
                            {lesson(QStringLiteral("l-1"), QStringLiteral("1 春雨"),
                                    QStringLiteral("春 雨"), QStringLiteral("沙 落"),
                                    QStringLiteral("春雨"), QStringLiteral("春雨沙沙下。")),
                             lesson(QStringLiteral("l-2"), QStringLiteral("2 小草"),
                                    QStringLiteral("小 草")),
                             lesson(QStringLiteral("l-3"), QStringLiteral("3 ABC"), {}, {},
                                    QStringLiteral("ABC"), QStringLiteral("a b c 123"))});
    // The order matters: the chooser test selects index 2 and expects 六个单元.
    return {book(QStringLiteral("一年级上册"), {first}),
            book(QStringLiteral("八个单元"), numberedUnits(8)),
            book(QStringLiteral("六个单元"), numberedUnits(6))};
}

// findChildren searches all descendants, so cards are found however deep the home page nests them.
QList<QFrame *> bookCards(QWidget *home)
{
    return home->findChildren<QFrame *>(QStringLiteral("bookCard"));
}

// Cards are matched on their bookName property rather than on label text; returns nullptr when no
// card carries that name.
QFrame *bookCard(QWidget *home, const QString &name)
{
    for (QFrame *card : bookCards(home)) {
        if (card->property("bookName").toString() == name)
            return card;
    }
    return nullptr;
}

// Collects the text of every descendant label whose role property is metaSecondary, in the order
// findChildren yields them; several tests compare whole lists, so both the count and the order of
// these labels are checked.
QStringList metaTexts(QWidget *parent)
{
    QStringList texts;
    for (QLabel *label : parent->findChildren<QLabel *>()) {
        if (label->property("role").toString() == QLatin1String("metaSecondary"))
            texts.append(label->text());
    }
    return texts;
}

} // namespace

// All slots share one server, one signed-in context and one page stack, and Qt Test runs them in
// declaration order. The empty-account test must therefore come before any books are saved, and
// later tests rely on the books the earlier ones stored.
class TestLearningPages : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerHarness> m_server;
    // Gives the test context a fresh data directory, so settings from another run never leak in.
    QTemporaryDir m_dir;
    std::unique_ptr<PageTestContext> m_app;
    std::unique_ptr<PageStack> m_stack;
    LearningHomePage *m_home = nullptr;

    // Home is pushed as the only page with the title 选书, so a depth of 1 means "at home"
    // throughout the tests.
    void openHome()
    {
        m_stack = std::make_unique<PageStack>();
        m_home = new LearningHomePage(m_app->context(), m_stack.get());
        m_stack->push(m_home, QStringLiteral("选书"));
        m_stack->resize(900, 700);
        m_stack->show();
    }

    // Each test that navigates starts here, so button paths and expected depths are always counted
    // from the home page.
    void popToHome()
    {
        while (m_stack->depth() > 1)
            m_stack->pop();
    }

private slots:
    // The user must exist before the server starts, and the server must be running before the
    // context is built on its base URL and signs in.
    void initTestCase()
    {
        m_server = std::make_unique<ServerHarness>();
        QVERIFY(m_server->addUser(kUser, kPassword));
        QVERIFY(m_server->start());
        m_app = std::make_unique<PageTestContext>(m_dir.path(), m_server->baseUrl());
        QVERIFY(m_app->signIn(kUser, kPassword));
        openHome();
    }

    // The stack, whose pages were built on the context, is released before the context itself.
    void cleanupTestCase()
    {
        m_stack.reset();
        m_app.reset();
    }

    // reload shows the loading text at once, before the reply arrives; QTRY_COMPARE then waits for
    // the reply, which holds no books yet. The management button only emits managementRequested
    // and pushes no page, so the depth stays 1.
    void emptyAccountOffersManagement()
    {
        m_home->reload();
        QCOMPARE(m_home->findChild<QLabel *>(QStringLiteral("learningStatus"))->text(),
                 QStringLiteral("正在加载书目…"));
        QTRY_COMPARE(m_home->findChild<QLabel *>(QStringLiteral("learningStatus"))->text(),
                     QStringLiteral("还没有教材。去“管理”里创建一本书吧。"));
        QVERIFY(bookCards(m_home).isEmpty());
        QVERIFY(metaTexts(m_home).contains(QStringLiteral("当前账号下没有书目。")));

        QSignalSpy management(m_home, &LearningHomePage::managementRequested);
        QTest::mouseClick(m_home->findChild<QPushButton *>(QStringLiteral("goManagementButton")),
                          Qt::LeftButton);
        QCOMPARE(management.count(), 1);
        QCOMPARE(m_stack->depth(), 1);
    }

    // No reload is called here: saving books is expected to refresh the home page by itself, so
    // QTRY waits for the three cards. The eight-unit outline is one label of seven lines, six unit
    // names and then "...". The six-unit outline lists all six lines without the ellipsis.
    void booksShowAsCardsWithTheirOutlines()
    {
        QVERIFY(m_app->saveBooks(testBooks()));
        QTRY_COMPARE(bookCards(m_home).size(), 3);
        QVERIFY(m_home->findChild<QLabel *>(QStringLiteral("learningStatus"))->text().isEmpty());
        QVERIFY(!m_home->findChild<QPushButton *>(QStringLiteral("goManagementButton")));

        const QStringList eight = metaTexts(bookCard(m_home, QStringLiteral("八个单元")));
        QCOMPARE(eight.size(), 1);
        QCOMPARE(eight.first().split(QLatin1Char('\n')).size(), 7);
        QVERIFY(eight.first().endsWith(QStringLiteral("第6单元\n...")));
        const QStringList six = metaTexts(bookCard(m_home, QStringLiteral("六个单元")));
        QCOMPARE(six.first().split(QLatin1Char('\n')).size(), 6);
        QVERIFY(!six.first().contains(QStringLiteral("...")));
    }

    // Picking index 2 must go through the repository exactly once, and the new choice must be
    // stored in the settings under kUser.
    void chooserFollowsTheRepository()
    {
        auto *chooser = m_home->findChild<Panelcraft::ChoiceViewCombo *>(
            QStringLiteral("currentBookChoice"));
        QCOMPARE(chooser->count(), 3);
        QSignalSpy changed(m_app->context()->books.get(), &BookRepository::currentBookChanged);
        chooser->comboBox()->setCurrentIndex(2);
        QCOMPARE(m_app->context()->books->currentBookName(), QStringLiteral("六个单元"));
        QCOMPARE(changed.count(), 1);
        // The rebuild after the repository's signal selects the same book again
        // without asking the repository once more.
        QCOMPARE(chooser->currentText(), QStringLiteral("六个单元"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_app->context()->settings->currentBook(kUser), QStringLiteral("六个单元"));
    }

    // Each row gives the button texts clicked in turn, starting on the 一年级上册 card, or on the home
    // page for 出题. It also gives the expected page title and page object name, and the scope that
    // should appear as "范围：" plus the scope. An empty scope skips that check.
    void buttonsOpenTheirPages_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("scope");

        const QString book = QStringLiteral("一年级上册");
        const QString unitName = QStringLiteral("第一单元 春天");
        const QStringList toUnits{QStringLiteral("进入单元")};
        const QStringList toLessons = toUnits + QStringList{QStringLiteral("进入课文")};
        const QStringList toDetail = toLessons + QStringList{QStringLiteral("查看课文")};

        // Titles of practice pages join the action and the scope with " · ", e.g. "听写 · " plus the
        // book name.
        QTest::newRow("home: units") << toUnits << book << "unitListPage" << "";
        QTest::newRow("home: dictation") << QStringList{"听写写字表"} << "听写 · " + book
                                         << "dictationPage" << book;
        QTest::newRow("home: recognition") << QStringList{"辨认识字表"} << "识字 · " + book
                                           << "recognitionPage" << book;
        QTest::newRow("units: lessons") << toLessons << unitName << "lessonListPage" << "";
        QTest::newRow("units: dictation") << toUnits + QStringList{"听写写字表"}
                                          << "听写 · " + unitName << "dictationPage" << unitName;
        QTest::newRow("units: recognition") << toUnits + QStringList{"辨认识字表"}
                                            << "识字 · " + unitName << "recognitionPage"
                                            << unitName;
        QTest::newRow("lessons: detail") << toDetail << "1 春雨" << "lessonDetailPage" << "";
        QTest::newRow("lessons: dictation") << toLessons + QStringList{"听写"} << "听写 · 1 春雨"
                                            << "dictationPage" << "1 春雨";
        QTest::newRow("lessons: recognition") << toLessons + QStringList{"识字"}
                                              << "识字 · 1 春雨" << "recognitionPage" << "1 春雨";
        QTest::newRow("detail: dictation") << toDetail + QStringList{"听写写字表"}
                                           << "听写 · 1 春雨" << "dictationPage" << "1 春雨";
        QTest::newRow("detail: recognition") << toDetail + QStringList{"辨认识字表"}
                                             << "识字 · 1 春雨" << "recognitionPage" << "1 春雨";
        QTest::newRow("detail: all characters") << toDetail + QStringList{"辨认全部字"}
                                                << "辨认全部字 · 1 春雨" << "recognitionPage"
                                                << "1 春雨";
        QTest::newRow("home: worksheet") << QStringList{"出题"} << "出题 · 练习卷"
                                         << "worksheetPage" << "";
    }

    // After each click the search moves to the new top page, so every step must name a button on
    // the page the previous step opened.
    void buttonsOpenTheirPages()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, title);
        QFETCH(QString, page);
        QFETCH(QString, scope);
        popToHome();
        QWidget *current = bookCard(m_home, QStringLiteral("一年级上册"));
        // The worksheet button belongs to the home page itself, not to a book card.
        if (path.first() == QStringLiteral("出题"))
            current = m_home;
        for (const QString &step : path) {
            QPushButton *b = buttonWithText(current, step);
            QVERIFY2(b, qPrintable(step));
            QTest::mouseClick(b, Qt::LeftButton);
            current = m_stack->currentPage();
        }
        // Each click pushes exactly one page, so three steps end at depth 4 with home at the
        // bottom.
        QCOMPARE(m_stack->depth(), path.size() + 1);
        QCOMPARE(m_stack->currentTitle(), title);
        QCOMPARE(current->objectName(), page);
        if (!scope.isEmpty())
            QVERIFY(metaTexts(current).contains(QStringLiteral("范围：") + scope));
    }

    // On the unit list, label 1 is the unit outline. Lesson l-2 appears by name there and as an
    // empty string in the lesson list, because it has no title.
    void lessonsAreShownAsStored()
    {
        popToHome();
        QTest::mouseClick(buttonWithText(bookCard(m_home, QStringLiteral("一年级上册")), "进入单元"),
                          Qt::LeftButton);
        // The unit's outline lists lesson titles, or names where a title is missing.
        QCOMPARE(metaTexts(m_stack->currentPage()).value(1),
                 QStringLiteral("春雨\n2 小草\nABC"));
        QTest::mouseClick(buttonWithText(m_stack->currentPage(), "进入课文"), Qt::LeftButton);
        QCOMPARE(metaTexts(m_stack->currentPage()),
                 QStringList({"一年级上册 · 选择课文", "春雨", "", "ABC"}));
        QTest::mouseClick(buttonWithText(m_stack->currentPage(), "查看课文"), Qt::LeftButton);
        QCOMPARE(metaTexts(m_stack->currentPage()),
                 QStringList({"一年级上册 · 第一单元 春天", "春雨沙沙下。", "写字表：春 雨",
                              "识字表：沙 落"}));
    }

    void allCharactersOfALessonWithoutChineseHasNothingToPractise()
    {
        popToHome();
        QTest::mouseClick(buttonWithText(bookCard(m_home, QStringLiteral("一年级上册")), "进入单元"),
                          Qt::LeftButton);
        QTest::mouseClick(buttonWithText(m_stack->currentPage(), "进入课文"), Qt::LeftButton);
        // Index 2 picks the third 查看课文 button, lesson l-3, as the title check that follows
        // confirms.
        QTest::mouseClick(buttonWithText(m_stack->currentPage(), "查看课文", 2), Qt::LeftButton);
        QCOMPARE(m_stack->currentTitle(), QStringLiteral("3 ABC"));
        QTest::mouseClick(buttonWithText(m_stack->currentPage(), "辨认全部字"), Qt::LeftButton);
        auto *status = m_stack->currentPage()->findChild<QLabel *>(QStringLiteral("statusLabel"));
        // "ABC" and "a b c 123" hold no Chinese characters, so the recognition page opens with
        // nothing to draw.
        QCOMPARE(status->text(), QStringLiteral("本范围没有可练习的字。"));
    }

    void emptyBookAndUnitSayWhatIsMissing()
    {
        popToHome();
        // Saving replaces the earlier books, so exactly these two cards remain.
        QVERIFY(m_app->saveBooks({book(QStringLiteral("空书"), {}),
                                  book(QStringLiteral("空单元"),
                                       {unit(QStringLiteral("u"), QStringLiteral("空的单元"), {})})}));
        QTRY_COMPARE(bookCards(m_home).size(), 2);
        QTest::mouseClick(buttonWithText(bookCard(m_home, QStringLiteral("空书")), "进入单元"),
                          Qt::LeftButton);
        QVERIFY(metaTexts(m_stack->currentPage()).contains(QStringLiteral("这本书还没有单元。")));
        popToHome();
        QTest::mouseClick(buttonWithText(bookCard(m_home, QStringLiteral("空单元")), "进入单元"),
                          Qt::LeftButton);
        QTest::mouseClick(buttonWithText(m_stack->currentPage(), "进入课文"), Qt::LeftButton);
        QVERIFY(metaTexts(m_stack->currentPage()).contains(QStringLiteral("这个单元还没有课文。")));
    }

    void failedRefreshKeepsTheCards()
    {
        popToHome();
        const int before = int(bookCards(m_home).size());
        QVERIFY(before > 0);
        // Points the client at an address where nothing is expected to listen, so the reload fails
        // with an error.
        m_app->context()->api->setBaseUrl(QStringLiteral("http://127.0.0.1:1/"));
        m_home->reload();
        auto *status = m_home->findChild<QLabel *>(QStringLiteral("learningStatus"));
        QTRY_VERIFY(status->text().startsWith(QStringLiteral("加载书目失败：")));
        QCOMPARE(bookCards(m_home).size(), before);
        // The real server URL is restored so that any later slot still reaches the server.
        m_app->context()->api->setBaseUrl(m_server->baseUrl());
    }
};

QTEST_MAIN(TestLearningPages)
#include "tst_learningpages.moc"
