// The recognition page: which characters it drills, revealing and speaking
// the pinyin by button, double-click and key, and an empty scope.

#include "support/WidgetLookup.h"
#include "ui/PageTestContext.h"

#include "core/Scope.h"
#include "ui/PageStack.h"
#include "ui/learning/RecognitionPage.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;
using namespace bw::test;

namespace {

// 春晓: seven distinct characters in title and text, two in the reading list.
Scope lessonScope()
{
    const Lesson l = lesson(QStringLiteral("l1"), QStringLiteral("1 春晓"), QString(),
                            QStringLiteral("眠 晓"), QStringLiteral("春晓"),
                            QStringLiteral("春眠不觉晓，处处闻！"));
    // The unit id u1 given here is the one Scope::forLesson is asked for on the next line, so the
    // scope finds its unit in this book.
    const Book b = book(QStringLiteral("古诗"), {unit(QStringLiteral("u1"), QStringLiteral("一"), {l})});
    return Scope::forLesson(b, QStringLiteral("u1"), l);
}

// Looks a label up by object name; callers use the result without a null check, so the names must
// match the ones the page sets.
QLabel *label(QWidget *page, const char *name)
{
    return page->findChild<QLabel *>(QString::fromLatin1(name));
}

// The card that takes double-clicks is reached as the parent of the character label, so this
// helper follows the page's widget nesting.
QWidget *card(QWidget *page)
{
    return label(page, "charLabel")->parentWidget();
}

} // namespace

class TestRecognitionPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Recreated for each test in init and dropped in cleanup, so every test starts with fresh
    // speech records in tts().
    std::unique_ptr<PageTestContext> m_app;
    std::unique_ptr<PageStack> m_stack;

    // Each call replaces the previous stack, then pushes the page under the title 识字 and shows it
    // so clicks and key presses reach visible widgets.
    RecognitionPage *open(const Scope &scope, CharacterSource source)
    {
        m_stack = std::make_unique<PageStack>();
        auto *page = new RecognitionPage(m_app->context(), m_stack.get(), scope, source);
        m_stack->push(page, QStringLiteral("识字"));
        m_stack->show();
        return page;
    }

private slots:
    void init()
    {
        // Every context keeps its data in m_dir, which lives as long as the test object.
        m_app = std::make_unique<PageTestContext>(m_dir.path(), QStringLiteral("http://127.0.0.1:1/"));
    }

    void cleanup()
    {
        // The stack, and the page in it, go before the context they were built with.
        m_stack.reset();
        m_app.reset();
    }

    void drillsTheChosenCharacters_data()
    {
        // The source is carried as an int and cast back to CharacterSource in the test.
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("characters");
        QTest::newRow("reading list") << int(CharacterSource::Reading) << QStringLiteral("眠晓");
        // Text order follows first appearance across the title and then the text: 春晓 gives 春 and
        // 晓, the text adds 眠不觉处闻, while the repeated 晓 and 处 and the marks ， and ！ are not
        // drilled.
        QTest::newRow("all characters") << int(CharacterSource::Text)
                                        << QStringLiteral("春晓眠不觉处闻");
    }

    void drillsTheChosenCharacters()
    {
        QFETCH(int, source);
        QFETCH(QString, characters);
        RecognitionPage *page = open(lessonScope(), CharacterSource(source));
        QString drilled;
        // The drilled characters are joined into one string so their order is compared as well as
        // their set.
        for (QChar c : page->run().characters())
            drilled.append(c);
        QCOMPARE(drilled, characters);
        // The first card may be any of the drilled characters, so only membership is checked.
        QVERIFY(characters.contains(label(page, "charLabel")->text()));
        QCOMPARE(label(page, "statusLabel")->text(), QStringLiteral("双击或点击“显示拼音”揭晓"));
        QVERIFY(m_app->tts().spoken.isEmpty()); // the pupil reads first
    }

    // With only two characters, each click on 下一题 must bring up the other one; ten clicks check
    // that no character is shown twice in a row.
    void twoCharactersAlternate()
    {
        RecognitionPage *page = open(lessonScope(), CharacterSource::Reading);
        QString shown = label(page, "charLabel")->text();
        for (int i = 0; i < 10; ++i) {
            QTest::mouseClick(buttonWithText(page, QStringLiteral("下一题")), Qt::LeftButton);
            const QString next = label(page, "charLabel")->text();
            QVERIFY(next != shown);
            shown = next;
        }
    }

    void revealShowsAndSpeaksThePinyin()
    {
        RecognitionPage *page = open(lessonScope(), CharacterSource::Reading);
        QLabel *pinyin = label(page, "pinyinLabel");
        const QString character = label(page, "charLabel")->text();
        // The pinyin starts hidden, so the answer is not shown before the pupil tries.
        QVERIFY(pinyin->isHidden());

        QTest::mouseClick(buttonWithText(page, QStringLiteral("显示拼音")), Qt::LeftButton);
        QVERIFY(!pinyin->isHidden());
        // Which of the two characters comes first is not fixed, so the expected reading, with its
        // tone mark, is chosen from the one shown.
        QCOMPARE(pinyin->text(), character == QStringLiteral("眠") ? QStringLiteral("mián")
                                                                   : QStringLiteral("xiǎo"));
        QCOMPARE(m_app->tts().spoken, QStringList{character});

        // A double-click does the same, and revealing again speaks again.
        QVERIFY(sendDoubleClick(card(page)));
        QCOMPARE(m_app->tts().spoken, QStringList({character, character}));

        // Return hides the pinyin and empties its text, and Space reveals it again; the count of
        // three is one each for the button, the double-click and Space.
        QTest::keyClick(page, Qt::Key_Return);
        QVERIFY(pinyin->isHidden());
        QVERIFY(pinyin->text().isEmpty());
        QTest::keyClick(page, Qt::Key_Space);
        QVERIFY(!pinyin->isHidden());
        QCOMPARE(m_app->tts().spoken.size(), 3);
    }

    void polyphonicCharacterShowsEveryReading()
    {
        const Lesson l = lesson(QStringLiteral("l"), QStringLiteral("长城"), QString(),
                                QStringLiteral("长"));
        RecognitionPage *page =
            open(Scope::forLesson(book(QStringLiteral("书"), {}), QStringLiteral("u"), l),
                 CharacterSource::Reading);
        QTest::keyClick(page, Qt::Key_Space);
        // 长 has two readings, shown together with a spaced middle dot between them, while speech
        // still says the character once.
        QCOMPARE(label(page, "pinyinLabel")->text(), QStringLiteral("cháng · zhǎng"));
        QCOMPARE(m_app->tts().spoken, QStringList{QStringLiteral("长")});
    }

    void emptyScopeHasNothingToPractise()
    {
        // A book without units gives a scope with no characters at all.
        RecognitionPage *page = open(Scope::forBook(book(QStringLiteral("空"), {})),
                                     CharacterSource::Reading);
        QLabel *status = label(page, "statusLabel");
        QCOMPARE(status->text(), QStringLiteral("本范围没有可练习的字。"));
        QVERIFY(label(page, "charLabel")->text().isEmpty());
        // Double-click, reveal and read-aloud on the empty card must neither show pinyin nor
        // speak.
        QVERIFY(sendDoubleClick(card(page)));
        QTest::mouseClick(buttonWithText(page, QStringLiteral("显示拼音")), Qt::LeftButton);
        QTest::mouseClick(buttonWithText(page, QStringLiteral("朗读")), Qt::LeftButton);
        QVERIFY(label(page, "pinyinLabel")->isHidden());
        QVERIFY(m_app->tts().spoken.isEmpty());
        // Clearing the status first proves that 下一题 writes the message again rather than leaving
        // the old text in place.
        status->clear();
        QTest::mouseClick(buttonWithText(page, QStringLiteral("下一题")), Qt::LeftButton);
        QCOMPARE(status->text(), QStringLiteral("本范围没有可练习的字。"));
    }

    void withoutChineseVoiceEveryCharacterSaysSo()
    {
        // Set before the page opens, so even the first character meets the missing voice.
        m_app->tts().available = false;
        RecognitionPage *page = open(lessonScope(), CharacterSource::Reading);
        QLabel *status = label(page, "statusLabel");
        const QString expected = QStringLiteral("语音不可用：设备未安装中文语音");
        QCOMPARE(status->text(), expected);
        // The status is cleared before each action, so every comparison shows that this action
        // itself posted the message.
        status->clear();
        QTest::mouseClick(buttonWithText(page, QStringLiteral("下一题")), Qt::LeftButton);
        QCOMPARE(status->text(), expected);
        status->clear();
        QTest::mouseClick(buttonWithText(page, QStringLiteral("显示拼音")), Qt::LeftButton);
        QCOMPARE(status->text(), expected);
        QVERIFY(!label(page, "pinyinLabel")->text().isEmpty()); // the drill goes on silently
    }

    void leavingStopsSpeech()
    {
        {
            // Built with no page stack and destroyed at the end of the block, so the single stop
            // comes from the page's own teardown.
            RecognitionPage page(m_app->context(), nullptr, lessonScope(), CharacterSource::Reading);
        }
        QCOMPARE(m_app->tts().stops, 1);
    }
};

QTEST_MAIN(TestRecognitionPage)
#include "tst_recognitionpage.moc"
