// The fill-blank question type, its text forms and the type registry.

#include "worksheet/FillBlankType.h"
#include "worksheet/QuestionTypeRegistry.h"

#include <QtTest>

using namespace bw;

namespace {

// Builds a question whose answer is the target character alone; the index is stored as given and
// is not checked against the word, so rows can pass stale or out-of-range indices on purpose.
WorksheetQuestion question(const QString &word, QChar target, int index, const QString &pinyin)
{
    WorksheetQuestion q;
    q.word = word;
    q.target = target;
    q.targetIndex = index;
    q.pinyin = pinyin;
    q.answer = QString(target);
    return q;
}

// A type that only differs from another by its name, to watch replacement.
class NamedType final : public IQuestionType {
public:
    // generate always returns false and the texts just echo the word or answer, so the type is
    // only good for checking how the registry handles ids and names.
    NamedType(QString id, QString name) : m_id(std::move(id)), m_name(std::move(name)) {}
    QString id() const override { return m_id; }
    QString name() const override { return m_name; }
    bool generate(const QuestionInput &, WorksheetQuestion &) const override { return false; }
    QString hint(const WorksheetQuestion &) const override { return {}; }
    QString stemText(const WorksheetQuestion &q) const override { return q.word; }
    QString plainText(const WorksheetQuestion &q, int) const override { return q.word; }
    QString answerText(const WorksheetQuestion &q, int) const override { return q.answer; }

private:
    QString m_id;
    QString m_name;
};

} // namespace

class QuestionTypesTest : public QObject {
    Q_OBJECT

private slots:
    // BLANK_MARK is a fullwidth left parenthesis, an ideographic space and a fullwidth right
    // parenthesis. displayWidth gives each of these two columns, so the mark is 6 columns wide. It
    // gives ASCII and "ū" one column each, so "12. chūn" is 8, and 春 two columns, so "春a" is 2 + 1
    // = 3.
    void blankMarkIsThreeFullwidthUnits()
    {
        QCOMPARE(BLANK_MARK.size(), 3);
        QCOMPARE(BLANK_MARK.at(0).unicode(), 0xFF08);
        QCOMPARE(BLANK_MARK.at(1).unicode(), 0x3000);
        QCOMPARE(BLANK_MARK.at(2).unicode(), 0xFF09);
        QCOMPARE(displayWidth(BLANK_MARK), 6);
        QCOMPARE(displayWidth(QStringLiteral("12. chūn")), 8);
        QCOMPARE(displayWidth(QStringLiteral("春a")), 3);
    }

    // Words are tried in order. The expected word is the first that, after trimming, is longer
    // than one character, contains 春, is all Han (the fullwidth digit in "春１" fails) and is not in
    // the used set; an empty expectation means generate must fail.
    void generatePicksFirstUsableWord_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("expected"); // empty: no question

        QTest::newRow("single character skipped") << QStringList{"春", "春天"} << QStringList{}
                                                  << "春天";
        QTest::newRow("trimmed") << QStringList{"  春风 "} << QStringList{} << "春风";
        QTest::newRow("without the character") << QStringList{"夏天", "春雨"} << QStringList{}
                                               << "春雨";
        QTest::newRow("not all Han") << QStringList{"春a", "春１", "春天"} << QStringList{}
                                     << "春天";
        QTest::newRow("used words skipped") << QStringList{"春天", "春风"}
                                            << QStringList{"春天"} << "春风";
        QTest::newRow("all used") << QStringList{"春天", "春风"}
                                  << QStringList{"春天", "春风"} << "";
        QTest::newRow("nothing") << QStringList{} << QStringList{} << "";
    }

    void generatePicksFirstUsableWord()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, used);
        QFETCH(QString, expected);

        // A default-constructed type needs no setup, so the same object serves every row.
        const FillBlankType type;
        // QuestionInput is filled positionally: target, pinyin, candidate words, then the set of
        // words already used elsewhere.
        QuestionInput input{QChar(u'春'), QStringLiteral("chūn"), words,
                            QSet<QString>(used.cbegin(), used.cend())};
        WorksheetQuestion out;
        // The sentinel word shows that a failed generate leaves the output question as it was.
        out.word = QStringLiteral("untouched");
        const bool made = type.generate(input, out);
        QCOMPARE(made, !expected.isEmpty());
        if (!made) {
            QCOMPARE(out.word, QStringLiteral("untouched"));
            return;
        }
        QCOMPARE(out.word, expected);
        QCOMPARE(out.target, QChar(u'春'));
        // targetIndex must be the first occurrence of 春 within the trimmed word, not within the
        // raw input.
        QCOMPARE(out.targetIndex, int(expected.indexOf(u'春')));
        QCOMPARE(out.pinyin, QStringLiteral("chūn"));
        QCOMPARE(out.answer, QStringLiteral("春"));
    }

    // The index says which occurrence to blank only while the word really has the target there.
    // Otherwise the first occurrence is blanked: index 0 and 7 in 蓝天 both blank 天 at 1. In 星星,
    // index 1 blanks the second 星. A missing target leaves the word unchanged.
    void stemBlanksTheTarget_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stem");

        QTest::newRow("first") << "春天" << "春" << 0 << BLANK_MARK + "天";
        QTest::newRow("last") << "蓝天" << "天" << 1 << "蓝" + BLANK_MARK;
        QTest::newRow("stale index") << "蓝天" << "天" << 0 << "蓝" + BLANK_MARK;
        QTest::newRow("index out of range") << "蓝天" << "天" << 7 << "蓝" + BLANK_MARK;
        QTest::newRow("doubled: given occurrence") << "星星" << "星" << 1 << "星" + BLANK_MARK;
        QTest::newRow("target missing") << "蓝天" << "春" << 0 << "蓝天";
    }

    void stemBlanksTheTarget()
    {
        QFETCH(QString, word);
        QFETCH(QString, target);
        QFETCH(int, index);
        QFETCH(QString, stem);
        // The target column is a string, so only its first QChar is used.
        QCOMPARE(FillBlankType().stemText(question(word, target.at(0), index, {})), stem);
    }

    // The pinyin line is padded so the pinyin's centre sits over the blank's centre, measured with
    // displayWidth. A CRLF follows, then the numbered stem.
    void plainTextCentresPinyinOverBlank_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("pinyin");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");

        const QString crlf = QStringLiteral("\r\n");
        // 3 (half the blank) + 0 (before it) + 3 ("1. ") − 2 (half of "chūn").
        QTest::newRow("blank first") << "春天" << 0 << "chūn" << 1
                                     << "    chūn" + crlf + "1. " + BLANK_MARK + "天";
        // "9. " is 3 columns, 蓝 is 2 and half the blank is 3, so the blank's centre is at 8; minus
        // half of "tiān" (2) gives 6 spaces.
        QTest::newRow("number 9") << "蓝天" << 1 << "tiān" << 9
                                  << QString(6, ' ') + "tiān" + crlf + "9. 蓝" + BLANK_MARK;
        // "10. " is one column wider than "9. ", so the padding grows from 6 to 7.
        QTest::newRow("number 10 one column further")
            << "蓝天" << 1 << "tiān" << 10
            << QString(7, ' ') + "tiān" + crlf + "10. 蓝" + BLANK_MARK;
        // With no pinyin there is no hint line and no CRLF, only the numbered stem.
        QTest::newRow("no pinyin: one line") << "春天" << 0 << "" << 3 << "3. " + BLANK_MARK + "天";
        // 3 + 0 + 3 − 10 would be −4; the padding is clamped at zero, so the hint starts in the
        // first column.
        QTest::newRow("long hint never negative")
            << "春天" << 0 << QString(20, 'x') << 1
            << QString(20, 'x') + crlf + "1. " + BLANK_MARK + "天";
    }

    void plainTextCentresPinyinOverBlank()
    {
        QFETCH(QString, word);
        QFETCH(int, index);
        QFETCH(QString, pinyin);
        QFETCH(int, number);
        QFETCH(QString, expected);
        // The target is read from the word at the given index, so here index and target always
        // agree.
        const WorksheetQuestion q = question(word, word.at(index), index, pinyin);
        QCOMPARE(FillBlankType().plainText(q, number), expected);
    }

    void answerAndHint()
    {
        const FillBlankType type;
        const WorksheetQuestion q = question(QStringLiteral("春天"), u'春', 0, QStringLiteral("chūn"));
        // The answer is "n. " plus the character, then the whole word in fullwidth parentheses;
        // the hint is just the pinyin.
        QCOMPARE(type.answerText(q, 3), QStringLiteral("3. 春（春天）"));
        QCOMPARE(type.hint(q), QStringLiteral("chūn"));
        QCOMPARE(type.id(), QStringLiteral("fill-blank"));
        QCOMPARE(type.name(), QStringLiteral("填字"));
    }

    // A null type and a type with an empty id are both ignored. Registering an id again replaces
    // the old entry and moves it to the end. The default id is the id of the first type in order,
    // so after the replacement it is "pick". Lookups are case-sensitive.
    void registryReplacesByIdAndKeepsOrder()
    {
        QuestionTypeRegistry registry;
        // An empty registry has an empty default id, and find returns null.
        QCOMPARE(registry.defaultId(), QString());
        QVERIFY(!registry.find(QStringLiteral("fill-blank")));

        registry.registerType(std::make_unique<FillBlankType>());
        registry.registerType(std::make_unique<NamedType>(QStringLiteral("pick"), QStringLiteral("选字")));
        registry.registerType(nullptr);
        registry.registerType(std::make_unique<NamedType>(QString(), QStringLiteral("无名")));
        // Only fill-blank and pick count; the null pointer and the nameless type added nothing.
        QCOMPARE(registry.types().size(), 2);

        // A second "fill-blank" replaces the first and moves to the end.
        registry.registerType(
            std::make_unique<NamedType>(QStringLiteral("fill-blank"), QStringLiteral("新填字")));
        const QList<const IQuestionType *> types = registry.types();
        QCOMPARE(types.size(), 2);
        QCOMPARE(types.at(0)->id(), QStringLiteral("pick"));
        QCOMPARE(types.at(1)->name(), QStringLiteral("新填字"));
        QCOMPARE(registry.defaultId(), QStringLiteral("pick"));
        QCOMPARE(registry.find(QStringLiteral("fill-blank"))->name(), QStringLiteral("新填字"));
        QVERIFY(!registry.find(QStringLiteral("Fill-Blank")));
    }
};

QTEST_GUILESS_MAIN(QuestionTypesTest)
#include "tst_questiontypes.moc"
