// The dictation page: prompts from the companion server's word engine with
// pinyin over every character and the target left blank; the word bank's
// progress, failure, fallback and retry against a scriptable server; speech
// and keyboard use.

#include "ServerHarness.h"
#include "support/HttpTestServer.h"
#include "support/WidgetLookup.h"
#include "ui/PageTestContext.h"

#include "app/WordPinyin.h"
#include "core/Scope.h"
#include "strokes/StrokeLibrary.h"
#include "strokes/StrokeMatcher.h"
#include "ui/PageStack.h"
#include "ui/learning/DictationPage.h"
#include "ui/learning/PromptMetrics.h"
#include "ui/strokes/WritingPad.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;
using namespace bw::test;

namespace {

// The account that initTestCase adds to the companion server; only the unit prompt test signs in
// with it, since the other tests talk to the scriptable server instead.
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("secret words");
// The path the dictation page posts its word-bank requests to; every route, sequence and handler
// in these tests is set on it with method POST.
const QByteArray kWordsPath = "/AI/v2/ScrivoWords";

// Builds a scope of one book, one unit and one lesson whose writing list is `writing`, so each
// test decides exactly which characters the page dictates. The string is passed through unchanged:
// "春 雨 草" keeps its spaces and "abc" holds no Chinese characters at all.
Scope unitScope(const QString &writing)
{
    const Book b = book(QStringLiteral("一年级上册"),
                        {unit(QStringLiteral("u1"), QStringLiteral("第一单元"),
                              {lesson(QStringLiteral("l1"), QStringLiteral("1 春雨"), writing)})});
    // The unit handed to Scope::forUnit comes from the same local book b, which is still alive
    // during the call.
    return Scope::forUnit(b, b.units.first());
}

// The envelope the AI endpoint answers with, a compact JSON object of Success and Message. On
// success the words themselves are a JSON document serialised into the Message string, so the
// payload is JSON inside a JSON string.
QByteArray aiBody(bool success, const QString &message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("Success"), success},
                                     {QStringLiteral("Message"), message}})
        .toJson(QJsonDocument::Compact);
}

// The reply is always status 200; a false Success is signalled only inside the body, which is how
// failedBankFallsBackToCharactersAndRetries makes the bank fail.
HttpReply aiReply(bool success, const QString &message)
{
    return HttpReply::json(aiBody(success, message));
}

// Two words for each character: 春 gives 春天 and 春风.
QByteArray wordsReply(const QStringList &chars)
{
    // For chars {"春","雨"} the items become [{生字:春, 词汇:[春天,春风]}, {生字:雨, 词汇:[雨天,雨风]}]; the words are
    // made by appending 天 and 风, so every word has two characters.
    QJsonArray items;
    for (const QString &ch : chars) {
        items.append(QJsonObject{{QStringLiteral("生字"), ch},
                                 {QStringLiteral("词汇"), QJsonArray{ch + QStringLiteral("天"),
                                                                     ch + QStringLiteral("风")}}});
    }
    // The 词语 object is serialised first and then becomes the Message text, giving the
    // double-encoded body described above.
    return aiBody(true, QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("词语"), items}})
                                              .toJson(QJsonDocument::Compact)));
}

// One chosen word per character, for prompts whose reading is known.
HttpReply wordsFrom(const QHash<QString, QString> &wordOf, const RecordedRequest &request)
{
    // Reads the Chars array the page sent and answers each character with exactly one word from
    // wordOf; a character missing from wordOf gets an empty word, because QHash::value returns a
    // default QString.
    QJsonArray items;
    for (const QJsonValue &c : request.json().object().value(QStringLiteral("Chars")).toArray()) {
        items.append(QJsonObject{{QStringLiteral("生字"), c.toString()},
                                 {QStringLiteral("词汇"), QJsonArray{wordOf.value(c.toString())}}});
    }
    return aiReply(true, QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("词语"), items}})
                                               .toJson(QJsonDocument::Compact)));
}

// Answers whatever characters the request asks for, so it fits any scope; a body without a Chars
// array yields an empty 词语 list.
HttpReply wordsFor(const RecordedRequest &request)
{
    QStringList chars;
    for (const QJsonValue &c : request.json().object().value(QStringLiteral("Chars")).toArray())
        chars.append(c.toString());
    return HttpReply::json(wordsReply(chars));
}

// All labels below page with this object name, in findChildren order; the tests index them
// position by position against the prompt's characters.
QList<QLabel *> labelsNamed(QWidget *page, const char *name)
{
    return page->findChildren<QLabel *>(QString::fromLatin1(name));
}

// The found label is dereferenced without a check, so a page lacking statusLabel crashes the test
// run instead of failing one check.
QString status(QWidget *page)
{
    return page->findChild<QLabel *>(QStringLiteral("statusLabel"))->text();
}

// Writes one stroke of the data on the pad with the mouse, along its median.
void writeOnPad(WritingPad &pad, const QPolygonF &median)
{
    // Each median is resampled to 20 points, so every stroke is one press, 19 moves and one
    // release, whatever the number of points in the stroke data.
    const QPolygonF line = resampleStroke(median, 20);
    for (qsizetype i = 0; i < line.size(); ++i) {
        // Stroke points are in the pad's own coordinates; toWidget turns each into widget pixels
        // before it becomes a mouse position.
        const QPointF at = pad.toWidget(line[i]);
        QMouseEvent event(i == 0 ? QEvent::MouseButtonPress : QEvent::MouseMove, at,
                          pad.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&pad, &event);
    }
    const QPointF end = pad.toWidget(line.last());
    // The release carries Qt::NoButton as its button state because no button is held after it.
    QMouseEvent release(QEvent::MouseButtonRelease, end, pad.mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pad, &release);
}

} // namespace

// Two servers serve these tests: m_server is the companion server with a real word engine, used by
// the unit prompt test, and m_script is the in-process server the other tests script case by case.
// Routes on m_script persist from one test function to the next, so each test that builds a bank
// sets its own route first.
class TestDictationPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerHarness> m_server;
    // Lives for the whole run; its recorded requests pile up across tests until clearRequests is
    // called.
    HttpTestServer m_script;
    QTemporaryDir m_dir;

    // A context on the scriptable server, with a cache folder of its own.
    std::unique_ptr<PageTestContext> scriptedContext()
    {
        // The static counter gives every context a fresh folder (1, 2, 3 …) under m_dir, so
        // nothing one test leaves in its data folder is seen by the next.
        static int n = 0;
        return std::make_unique<PageTestContext>(m_dir.filePath(QString::number(++n)),
                                                 m_script.baseUrl());
    }

private slots:
    void initTestCase()
    {
        // listen() without a port picks a free one; baseUrl is only meaningful after this
        // succeeds.
        QVERIFY(m_script.listen());
        m_server = std::make_unique<ServerHarness>();
        // The account is added before the companion server is started, and signIn later logs in
        // with it.
        QVERIFY(m_server->addUser(kUser, kPassword));
        QVERIFY(m_server->start());
    }

    // Each step down shrinks the character font and box by 16 px and the pinyin font and height by
    // 5 px: lengths 1 and 2 share the largest size, 3 the middle one, and 4 and above the
    // smallest, with row 7 checking that longer words stay at that floor.
    void promptMetricsFollowTheLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("characterFont");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("pinyinFont");
        QTest::addColumn<int>("pinyinHeight");
        QTest::newRow("1") << 1 << 92 << QSize(110, 114) << 30 << 38;
        QTest::newRow("2") << 2 << 92 << QSize(110, 114) << 30 << 38;
        QTest::newRow("3") << 3 << 76 << QSize(94, 98) << 25 << 33;
        QTest::newRow("4") << 4 << 60 << QSize(78, 82) << 20 << 28;
        QTest::newRow("7") << 7 << 60 << QSize(78, 82) << 20 << 28;
    }

    // promptMetrics is checked on its own, with no page, against each data row.
    void promptMetricsFollowTheLength()
    {
        QFETCH(int, length);
        const PromptMetrics metrics = promptMetrics(length);
        QTEST(metrics.characterFontPx, "characterFont");
        QTEST(metrics.characterBox, "box");
        QTEST(metrics.pinyinFontPx, "pinyinFont");
        QTEST(metrics.pinyinHeight, "pinyinHeight");
    }

    // Runs against the real companion server, hence the 30-second wait: the first prompt only
    // becomes valid once the bank has arrived.
    void unitPromptShowsPinyinAndABlankUntilRevealed()
    {
        QTemporaryDir dir;
        PageTestContext app(dir.path(), m_server->baseUrl());
        QVERIFY(app.signIn(kUser, kPassword));
        PageStack stack;
        auto *page = new DictationPage(app.context(), &stack, unitScope(QStringLiteral("春 雨 草")));
        stack.push(page, QStringLiteral("听写 · 第一单元"));
        stack.show();

        QTRY_VERIFY_WITH_TIMEOUT(page->run().current().valid, 30000);
        const PracticeItem item = page->run().current();
        // A word prompt has at least two characters; a one-character prompt here would mean the
        // page fell back to single characters.
        QVERIFY2(item.prompt.size() >= 2, qPrintable(item.prompt)); // a word, not the character
        QCOMPARE(item.prompt.at(item.targetIndex), item.target);
        QVERIFY(status(page).isEmpty());
        QVERIFY(buttonWithText(page, QStringLiteral("下一题"))->isEnabled());
        QVERIFY(buttonWithText(page, QStringLiteral("重试词库"))->isHidden());
        // Showing a prompt speaks it once, so spoken holds exactly that prompt.
        QCOMPARE(app.tts().spoken, QStringList{item.prompt});

        const QList<QLabel *> pinyin = labelsNamed(page, "pinyinLabel");
        const QList<QLabel *> chars = labelsNamed(page, "charLabel");
        QCOMPARE(pinyin.size(), item.prompt.size());
        QCOMPARE(chars.size(), item.prompt.size());
        const PromptMetrics metrics = promptMetrics(int(item.prompt.size()));
        // Readings are asked for the whole word, so each label is compared with the reading the
        // word gives that character.
        const QStringList readings = app->wordPinyin->readings(item.prompt); // read as a word
        for (int i = 0; i < item.prompt.size(); ++i) {
            QCOMPARE(pinyin[i]->text(), readings.at(i));
            QVERIFY(!pinyin[i]->text().isEmpty());
            QCOMPARE(pinyin[i]->height(), metrics.pinyinHeight);
            QCOMPARE(chars[i]->size(), metrics.characterBox);
            QVERIFY(chars[i]->styleSheet().contains(
                QStringLiteral("font-size:%1px;").arg(metrics.characterFontPx)));
            // Only the target position is blank: its label is empty and flagged targetHidden,
            // while every other character is shown in full.
            const bool target = i == item.targetIndex;
            QCOMPARE(chars[i]->property("targetHidden").toBool(), target);
            QCOMPARE(chars[i]->text(), target ? QString() : QString(item.prompt.at(i)));
        }

        // Revealing speaks the prompt again, which is why spoken then holds it twice.
        QTest::mouseClick(buttonWithText(page, QStringLiteral("显示答案")), Qt::LeftButton);
        QVERIFY(page->run().current().revealed);
        const QList<QLabel *> revealed = labelsNamed(page, "charLabel");
        QCOMPARE(revealed.at(item.targetIndex)->text(), QString(item.target));
        QVERIFY(!revealed.at(item.targetIndex)->property("targetHidden").toBool());
        QCOMPARE(app.tts().spoken, QStringList({item.prompt, item.prompt}));

        // Enter draws the next prompt, a character other than the last one.
        QTest::keyClick(page, Qt::Key_Return);
        // After Return the test requires a valid prompt whose target differs from the previous
        // one, and it starts unrevealed.
        QVERIFY(page->run().current().valid);
        QVERIFY(page->run().current().target != item.target);
        QVERIFY(!page->run().current().revealed);
        // Space reveals the answer just as the 显示答案 button does.
        QTest::keyClick(page, Qt::Key_Space);
        QVERIFY(page->run().current().revealed);
    }

    void progressIsShownUntilTheBankArrives()
    {
        QStringList chars;
        // 25 consecutive code points from 0x5C00, so all characters are distinct.
        for (int i = 0; i < 25; ++i)
            chars.append(QChar(char16_t(0x5C00 + i)));
        m_script.clearRequests();
        // Two held replies: the first answers 20 characters and the second the remaining 5, so the
        // page can be caught with a partial bank before the full one; the second request is only
        // expected after the first is answered.
        m_script.setSequence("POST", kWordsPath,
                             {HttpReply::held(wordsReply(chars.mid(0, 20))),
                              HttpReply::held(wordsReply(chars.mid(20)))});
        auto app = scriptedContext();
        PageStack stack;
        auto *page = new DictationPage(app->context(), &stack, unitScope(chars.join(QString())));
        stack.push(page, QStringLiteral("听写"));
        stack.show();
        // Right after the push, before any reply, the page shows the building status, a visible
        // progress bar and one placeholder label in the practice area.
        auto *progress = page->findChild<QProgressBar *>(QStringLiteral("wordBankProgress"));
        QCOMPARE(status(page), QStringLiteral("正在生成词库…"));
        QVERIFY(progress->isVisible());
        const QList<QLabel *> placeholder =
            page->findChild<QWidget *>(QStringLiteral("practiceArea"))->findChildren<QLabel *>();
        QCOMPARE(placeholder.size(), 1);
        QCOMPARE(placeholder.first()->text(), QStringLiteral("准备中…"));
        QVERIFY(!buttonWithText(page, QStringLiteral("下一题"))->isEnabled());

        // Nothing to reveal yet: the double-click is swallowed and changes nothing.
        QVERIFY(sendDoubleClick(page->findChild<QWidget *>(QStringLiteral("practiceArea"))));
        // The double-click was taken by the practice area, yet no prompt became valid.
        QVERIFY(!page->run().current().valid);

        // A held reply can only be released once its request has arrived, so the test waits for
        // the recording first.
        QVERIFY(m_script.waitForRequests(1));
        m_script.releaseHeld();
        // QTRY_ turns the event loop so the released reply is delivered and the status updates to
        // 20 of 25.
        QTRY_COMPARE(status(page), QStringLiteral("正在生成词库… 20/25"));
        QCOMPARE(progress->value(), 20);
        QCOMPARE(progress->maximum(), 25);
        QVERIFY(progress->isVisible());

        QVERIFY(m_script.waitForRequests(2));
        m_script.releaseHeld();
        QTRY_VERIFY(page->run().current().valid);
        // The bank holds one entry per character, 25, not one per word.
        QCOMPARE(page->run().wordBank().size(), 25);
        QVERIFY(status(page).isEmpty());
        QVERIFY(!progress->isVisible());
    }

    void failedBankFallsBackToCharactersAndRetries()
    {
        // setRoute replaces any handler the previous test left on the path with a fixed failing
        // reply; its Message text appears in the status.
        m_script.setRoute("POST", kWordsPath, aiReply(false, QStringLiteral("模型暂不可用")));
        auto app = scriptedContext();
        PageStack stack;
        auto *page = new DictationPage(app->context(), &stack, unitScope(QStringLiteral("春雨")));
        stack.push(page, QStringLiteral("听写"));
        stack.show();

        QTRY_VERIFY(page->run().current().valid);
        QCOMPARE(status(page), QStringLiteral("词库生成失败：模型暂不可用。已切换为单字提示。"));
        // In fallback each prompt is the target character alone, hence a single char label.
        QCOMPARE(page->run().current().prompt, QString(page->run().current().target));
        QCOMPARE(labelsNamed(page, "charLabel").size(), 1);
        QPushButton *retry = buttonWithText(page, QStringLiteral("重试词库"));
        QVERIFY(!retry->isHidden());
        QVERIFY(buttonWithText(page, QStringLiteral("下一题"))->isEnabled());

        // The handler replaces the failing route before the retry; its words have two characters,
        // so a prompt of size 2 shows the bank was rebuilt.
        m_script.setHandler("POST", kWordsPath, wordsFor);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(page->run().current().prompt.size() == 2);
        QVERIFY(retry->isHidden());
        QVERIFY(status(page).isEmpty());
    }

    void scopeWithoutWritingCharactersAsksNothing()
    {
        // "abc" holds no writable characters, so the page must never ask for words; clearing first
        // lets the count below prove that no request was sent.
        m_script.clearRequests();
        auto app = scriptedContext();
        PageStack stack;
        auto *page = new DictationPage(app->context(), &stack, unitScope(QStringLiteral("abc")));
        stack.push(page, QStringLiteral("听写"));
        QCOMPARE(status(page), QStringLiteral("本范围没有可听写的字。"));
        QVERIFY(!buttonWithText(page, QStringLiteral("下一题"))->isEnabled());
        QTest::keyClick(page, Qt::Key_Return);
        QVERIFY(!page->run().current().valid);
        // Gives any queued request time to reach the server before the count is checked.
        spinEventLoop(50);
        QCOMPARE(m_script.requestCount(), 0);
    }

    // The pinyin over a prompt is read as a word: 长 in 长城 is cháng, not
    // the character table's zhǎng.
    void polyphonicPromptsAreReadAsWords()
    {
        // Each character is paired with a word that fixes its reading; the expected pinyin lines
        // below follow those words.
        const QHash<QString, QString> wordOf{
            {"长", "长城"}, {"行", "银行"}, {"觉", "睡觉"}};
        m_script.setHandler("POST", kWordsPath,
                            [wordOf](const RecordedRequest &r) { return wordsFrom(wordOf, r); });
        auto app = scriptedContext();
        PageStack stack;
        auto *page = new DictationPage(app->context(), &stack, unitScope(QStringLiteral("长行觉")));
        stack.push(page, QStringLiteral("听写"));
        QTRY_VERIFY(page->run().current().valid);

        QHash<QString, QString> shown; // prompt -> its pinyin line
        // The order of prompts is not controlled, so the test clicks 下一题 up to 30 times until all
        // three words have been seen; a word that never shows yields an empty value and fails its
        // comparison.
        for (int i = 0; i < 30 && shown.size() < 3; ++i) {
            QStringList line;
            for (const QLabel *label : labelsNamed(page, "pinyinLabel"))
                line.append(label->text());
            const QString prompt = page->run().current().prompt;
            QCOMPARE(line.size(), prompt.size());
            // Keyed by prompt, so a repeated prompt overwrites the same entry and does not count
            // twice.
            shown.insert(prompt, line.join(u' '));
            QTest::mouseClick(buttonWithText(page, QStringLiteral("下一题")), Qt::LeftButton);
        }
        QCOMPARE(shown.value(QStringLiteral("长城")), QStringLiteral("cháng chéng"));
        QCOMPARE(shown.value(QStringLiteral("银行")), QStringLiteral("yín háng"));
        QCOMPARE(shown.value(QStringLiteral("睡觉")), QStringLiteral("shuì jiào"));
    }

    // "在屏幕上书写": the word's characters are written on the pad in turn;
    // 春 written along its strokes is right first time, 雨 written with the
    // strokes of another character is wrong, and each grade is announced.
    void writingOnScreenGradesEachCharacter()
    {
        // Only 春 is in scope, yet its word is 春雨, so the page must also grade 雨, a character
        // outside the scope.
        m_script.setHandler("POST", kWordsPath, [](const RecordedRequest &r) {
            return wordsFrom({{"春", "春雨"}}, r);
        });
        auto app = scriptedContext();
        PageStack stack;
        auto *page = new DictationPage(app->context(), &stack, unitScope(QStringLiteral("春")));
        stack.push(page, QStringLiteral("听写"));
        // Sized so that the pad reaches the 300 by 300 checked below.
        stack.resize(1100, 720);
        stack.show();
        QTRY_VERIFY(page->run().current().valid);
        QCOMPARE(page->run().current().prompt, QStringLiteral("春雨"));
        QList<QPair<QChar, WritingOutcome>> written;
        connect(page, &DictationPage::characterWritten, page,
                [&written](QChar c, WritingOutcome outcome) { written.append({c, outcome}); });

        auto *check = page->findChild<QCheckBox *>(QStringLiteral("writeOnScreenCheck"));
        QVERIFY(check);
        // Writing on screen blanks the whole word, not only the target, and starts at the first
        // character.
        check->setChecked(true);
        WritingPad *pad = page->writingPad();
        QVERIFY(pad->isVisible());
        QVERIFY(pad->width() >= 300 && pad->height() >= 300);
        QCOMPARE(page->writingIndex(), 0);
        for (const QLabel *label : labelsNamed(page, "charLabel"))
            QVERIFY(label->property("targetHidden").toBool()); // the whole word is blank

        const StrokeLibrary &strokes = StrokeLibrary::builtIn();
        // The lookup is dereferenced directly, so the built-in library must contain 春.
        const CharacterStrokes spring = *strokes.find(U'春');
        for (const QPolygonF &median : spring.medians)
            writeOnPad(*pad, median);
        // outcomeAt gives an optional, so comparing with an engaged optional also fails when the
        // character is still ungraded.
        QCOMPARE(page->outcomeAt(0), std::optional(WritingOutcome::RightFirstTime));
        QCOMPARE(labelsNamed(page, "writingResult").first()->text(), QStringLiteral("一次写对"));
        // QTRY because the move to the next character only happens once the event loop turns.
        QTRY_COMPARE(page->writingIndex(), 1);

        // 雨 written as 三, stroke after stroke, until it is judged.
        const QList<QPolygonF> wrong = strokes.find(U'三')->medians;
        // Strokes of 三 are cycled by i % size; the loop stops as soon as 雨 has an outcome, with 12
        // strokes as the ceiling so a matcher that never judges still ends the loop and fails
        // below.
        for (int i = 0; i < 12 && !page->outcomeAt(1); ++i)
            writeOnPad(*pad, wrong[i % wrong.size()]);
        QCOMPARE(page->outcomeAt(1), std::optional(WritingOutcome::Wrong));
        QCOMPARE(written, (QList<QPair<QChar, WritingOutcome>>{{u'春', WritingOutcome::RightFirstTime},
                                                               {u'雨', WritingOutcome::Wrong}}));
        QTRY_VERIFY(page->run().current().revealed);
        // Once every character is graded the answer is revealed and the status sums the three
        // grades.
        QCOMPARE(status(page), QStringLiteral("写完了：一次写对 1 个，提示后写对 0 个，写错 1 个。按回车进入下一题"));
        const QList<QLabel *> results = labelsNamed(page, "writingResult");
        QCOMPARE(results.at(1)->text(), QStringLiteral("写错"));
        QVERIFY(!buttonWithText(page, QStringLiteral("笔顺"))->isHidden());

        // The next word: "显示答案" gives up what is not written yet.
        QTest::keyClick(page, Qt::Key_Return);
        // Return draws a new word and resets writing to its first character.
        QCOMPARE(page->writingIndex(), 0);
        written.clear();
        // Space gives up the unwritten characters: both are graded Wrong, two signals since the
        // word has two characters, and then the answer is revealed.
        QTest::keyClick(page, Qt::Key_Space);
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.first().second, WritingOutcome::Wrong);
        QVERIFY(page->run().current().revealed);
    }

    void unavailableSpeechIsReported()
    {
        m_script.setHandler("POST", kWordsPath, wordsFor);
        auto app = scriptedContext();
        // The speech service is removed before the page is built, so the page finds none and
        // reports it.
        app->context()->tts.reset(); // no speech service at all
        PageStack stack;
        auto *page = new DictationPage(app->context(), &stack, unitScope(QStringLiteral("春")));
        stack.push(page, QStringLiteral("听写"));
        QTRY_VERIFY(page->run().current().valid);
        QCOMPARE(status(page), QStringLiteral("语音不可用：语音服务未启动"));
    }

    void speechWithoutChineseVoiceIsReported()
    {
        m_script.setHandler("POST", kWordsPath, wordsFor);
        auto app = scriptedContext();
        // The fake reports no Chinese voice; clearing the status and pressing 朗读 shows the message
        // is set again on each attempt and nothing is spoken.
        app->tts().available = false;
        PageStack stack;
        auto *page = new DictationPage(app->context(), &stack, unitScope(QStringLiteral("春")));
        stack.push(page, QStringLiteral("听写"));
        QTRY_VERIFY(page->run().current().valid);
        QCOMPARE(status(page), QStringLiteral("语音不可用：设备未安装中文语音"));
        page->findChild<QLabel *>(QStringLiteral("statusLabel"))->clear();
        QTest::mouseClick(buttonWithText(page, QStringLiteral("朗读")), Qt::LeftButton);
        QCOMPARE(status(page), QStringLiteral("语音不可用：设备未安装中文语音"));
        QVERIFY(app->tts().spoken.isEmpty());
    }

    void leavingStopsSpeechAndTheBuild()
    {
        // The held reply keeps the bank build pending while the page is popped.
        m_script.setRoute("POST", kWordsPath, HttpReply::held());
        auto app = scriptedContext();
        PageStack stack;
        // A plain page underneath, so popping the dictation page leaves the stack with a current
        // page.
        stack.push(new QWidget, QStringLiteral("选书"));
        stack.push(new DictationPage(app->context(), &stack, unitScope(QStringLiteral("春"))),
                   QStringLiteral("听写"));
        QVERIFY(m_script.waitForRequests(1));
        stack.pop();
        // Leaving stops speech exactly once.
        QTRY_COMPARE(app->tts().stops, 1);
        // The reply of the cancelled build reaches nobody.
        m_script.setHandler("POST", kWordsPath, wordsFor);
        // The held reply is released after leaving; the test then only passes if its late delivery
        // during the spin causes no crash or failed check.
        m_script.releaseHeld();
        spinEventLoop(100);
    }
};

// Creates the application object the widgets need and runs the private slots in declaration order,
// initTestCase first, so routes left on m_script carry into later tests.
QTEST_MAIN(TestDictationPage)
#include "tst_dictationpage.moc"
