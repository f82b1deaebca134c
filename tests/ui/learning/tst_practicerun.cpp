// The practice run: weighted draws, weight updates and the choice of prompts.

#include "ui/learning/PracticeRun.h"

#include <QtTest>

using namespace bw;

namespace {

// Only the writing characters are set, which suits runs drawn with CharacterSource::Writing.
Scope scopeWithWriting(const QString &chars)
{
    Scope scope;
    scope.writingChars = chars;
    return scope;
}

// Maps each character to the words that may prompt it.
AiWordBank bank(std::initializer_list<std::pair<QChar, QStringList>> entries)
{
    AiWordBank b;
    for (const auto &[c, words] : entries)
        b.words.insert(c, words);
    return b;
}

} // namespace

class PracticeRunTest : public QObject {
    Q_OBJECT

private slots:
    // reset takes the scope, the word bank, whether to use words, the character source and a seed.
    // A scope with only Latin letters, digits and spaces yields no characters, and the current
    // item stays invalid.
    void emptyRunDrawsNothing()
    {
        PracticeRun run;
        QVERIFY(!run.next()); // a fresh run has no characters
        run.reset(scopeWithWriting(QStringLiteral("abc 123")), {}, true, CharacterSource::Writing, 5);
        QVERIFY(run.characters().isEmpty());
        QVERIFY(!run.next());
        QVERIFY(!run.current().valid);
        QVERIFY(run.current().prompt.isEmpty());
    }

    void charactersComeFromChosenString_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("characters");
        // The row name describes what happens to the writing string "天a1地天 人2地": letters, digits,
        // spaces and repeated characters are dropped and first-appearance order is kept, giving
        // 天地人.
        QTest::newRow("writing: Latin, digits, repeats dropped") << int(CharacterSource::Writing)
                                                                 << "天地人";
        QTest::newRow("reading") << int(CharacterSource::Reading) << "你我";
        // The full stop in "春风。" is dropped as well.
        QTest::newRow("text") << int(CharacterSource::Text) << "春风";
    }

    void charactersComeFromChosenString()
    {
        QFETCH(int, source);
        QFETCH(QString, characters);
        Scope scope;
        scope.writingChars = QStringLiteral("天a1地天 人2地");
        scope.readingChars = QStringLiteral("你我你");
        scope.textChars = QStringLiteral("春风。");
        PracticeRun run;
        run.reset(scope, {}, true, CharacterSource(source), 9);
        // characters() is a QChar container, rebuilt into a QString so that it compares in one
        // step.
        QCOMPARE(QString(run.characters().constData(), run.characters().size()), characters);
        for (const QChar c : characters)
            QCOMPARE(run.weight(c), 1); // first draw is uniform
    }

    void singleCharacterAlwaysComesBack()
    {
        PracticeRun run;
        // With one character, the drawn character keeps weight 1 instead of dropping to 0, so
        // every draw can return it.
        run.reset(scopeWithWriting(QStringLiteral("天")), {}, true, CharacterSource::Writing, 3);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(run.next());
            QCOMPARE(run.current().target, QChar(u'天'));
            QCOMPARE(run.weight(u'天'), 1);
        }
    }

    // Over 20 seeds, the drawn character drops to 0 while the other holds at least 3, so the same
    // character never comes twice in a row.
    void twoCharactersAlternate()
    {
        for (quint32 seed = 1; seed <= 20; ++seed) {
            PracticeRun run;
            run.reset(scopeWithWriting(QStringLiteral("天地")), {}, true, CharacterSource::Writing, seed);
            QChar previous;
            for (int i = 0; i < 12; ++i) {
                QVERIFY(run.next());
                const QChar drawn = run.current().target;
                const QChar other = drawn == u'天' ? QChar(u'地') : QChar(u'天');
                QVERIFY(drawn != previous);
                QCOMPARE(run.weight(drawn), 0);
                QVERIFY(run.weight(other) >= 3);
                previous = drawn;
            }
        }
    }

    // Worked weights for three characters starting at 1 each: a draw sets the drawn one to 0 and
    // adds 3 to each other. After the first draw the weights are 0/4/4; after the second, first =
    // 0+3 = 3, second = 0 and third = 4+3 = 7.
    void weightsAfterDraws()
    {
        PracticeRun run;
        run.reset(scopeWithWriting(QStringLiteral("天地人")), {}, true, CharacterSource::Writing, 42);
        QVERIFY(run.next());
        const QChar first = run.current().target;
        for (const QChar c : run.characters())
            QCOMPARE(run.weight(c), c == first ? 0 : 4);

        QVERIFY(run.next());
        const QChar second = run.current().target;
        QVERIFY(second != first);
        QCOMPARE(run.weight(second), 0);
        QCOMPARE(run.weight(first), 3);
        for (const QChar c : run.characters())
            if (c != first && c != second)
                QCOMPARE(run.weight(c), 7);
        QCOMPARE(run.weight(u'月'), 0); // not in the run
    }

    // With weights 1/1/1 each character should take about 1000 of 3000 first draws. The labels a,
    // b and c name roles (first drawn, second drawn, the remaining one), not characters.
    void firstDrawIsUniformAndLaterDrawsFavourWaiting()
    {
        // Seeds stand in for independent runs; counts are deterministic.
        QHash<QChar, int> firsts, thirds;
        for (quint32 seed = 1; seed <= 3000; ++seed) {
            PracticeRun run;
            run.reset(scopeWithWriting(QStringLiteral("天地人")), {}, false, CharacterSource::Writing, seed);
            run.next();
            const QChar a = run.current().target;
            ++firsts[a];
            run.next();
            const QChar b = run.current().target;
            run.next();
            // Weights before the third draw: a = 3, b = 0, the third one 7.
            ++thirds[run.current().target == a ? u'a' : (run.current().target == b ? u'b' : u'c')];
        }
        for (const QChar c : QStringLiteral("天地人"))
            QVERIFY2(firsts.value(c) > 900 && firsts.value(c) < 1100, qPrintable(QString::number(firsts.value(c))));
        QCOMPARE(thirds.value(u'b'), 0);
        // The third draw has weights 3 + 0 + 7 = 10, so role a is expected about 900 times and c
        // about 2100.
        QVERIFY(thirds.value(u'a') > 800 && thirds.value(u'a') < 1000);   // 3 / 10 of 3000
        QVERIFY(thirds.value(u'c') > 2000 && thirds.value(u'c') < 2200);  // 7 / 10
    }

    // index is the position of the target in the prompt: 蓝天 gives 1, and 天天 gives 0, its first
    // occurrence. Any word lacking the target, an empty word, no bank entry or words turned off
    // all fall back to the bare character at 0.
    void promptsUseWordsHoldingTheTarget_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("useWords");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("index");

        QTest::newRow("word") << QStringList{"蓝天"} << true << "蓝天" << 1;
        QTest::newRow("doubled: first occurrence") << QStringList{"天天"} << true << "天天" << 0;
        QTest::newRow("word without the target") << QStringList{"大地"} << true << "天" << 0;
        QTest::newRow("empty word") << QStringList{""} << true << "天" << 0;
        QTest::newRow("not in the bank") << QStringList{} << true << "天" << 0;
        QTest::newRow("words off") << QStringList{"蓝天"} << false << "天" << 0;
    }

    void promptsUseWordsHoldingTheTarget()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, useWords);
        QFETCH(QString, prompt);
        QFETCH(int, index);
        AiWordBank b;
        if (!words.isEmpty())
            b.words.insert(u'天', words);
        PracticeRun run;
        run.reset(scopeWithWriting(QStringLiteral("天")), b, useWords, CharacterSource::Writing, 8);
        QVERIFY(run.next());
        QCOMPARE(run.current().prompt, prompt);
        QCOMPARE(run.current().targetIndex, index);
        QCOMPARE(run.current().target, QChar(u'天'));
    }

    // Sixty draws of a single character must show each of the three bank words, so a word is
    // chosen anew among all of them on each draw.
    void promptWordsAreChosenAmongAll()
    {
        PracticeRun run;
        run.reset(scopeWithWriting(QStringLiteral("天")),
                  bank({{u'天', {QStringLiteral("天空"), QStringLiteral("蓝天"), QStringLiteral("今天")}}}),
                  true, CharacterSource::Writing, 77);
        QSet<QString> seen;
        for (int i = 0; i < 60; ++i) {
            QVERIFY(run.next());
            seen.insert(run.current().prompt);
        }
        QCOMPARE(seen, (QSet<QString>{"天空", "蓝天", "今天"}));
    }

    // reveal before any draw leaves the item invalid and unrevealed, and each next starts
    // unrevealed. reset also clears the current item and sets the weights back to 1.
    void revealOnlyAfterDraw()
    {
        PracticeRun run;
        run.reset(scopeWithWriting(QStringLiteral("天地")), {}, true, CharacterSource::Writing, 4);
        run.reveal();
        QVERIFY(!run.current().valid);
        QVERIFY(!run.current().revealed);

        QVERIFY(run.next());
        QVERIFY(!run.current().revealed);
        run.reveal();
        QVERIFY(run.current().revealed);
        QVERIFY(run.next());
        QVERIFY(!run.current().revealed);

        // reset returns to the state without an item
        run.reset(scopeWithWriting(QStringLiteral("天地")), {}, true, CharacterSource::Writing, 4);
        QVERIFY(!run.current().valid);
        QCOMPARE(run.weight(u'天'), 1);
    }

    // The seed fixes both the characters and the prompt words drawn, so equal seeds give equal
    // sequences of 30 prompts; seeds 5 and 6 must differ.
    void sameSeedSameRun()
    {
        auto sequence = [](quint32 seed) {
            PracticeRun run;
            run.reset(scopeWithWriting(QStringLiteral("天地人你我他金木水火土")),
                      bank({{u'天', {QStringLiteral("天空"), QStringLiteral("蓝天")}}}), true,
                      CharacterSource::Writing, seed);
            QStringList prompts;
            for (int i = 0; i < 30; ++i) {
                run.next();
                prompts.append(run.current().prompt);
            }
            return prompts;
        };
        QCOMPARE(sequence(5), sequence(5));
        QVERIFY(sequence(5) != sequence(6));
    }
};

// PracticeRun needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(PracticeRunTest)
#include "tst_practicerun.moc"
