// How the offline text recognition arranges the lines it read into a
// lesson: heading, paragraphs, character lists, what it leaves out, and how
// several pictures are merged. The lines are given with their places on a
// 1000 × 1400 page, as the recogniser reports them.

#include "server/LessonLayout.h"

#include <QTest>

using namespace bw::server;

namespace {

// Body text margins on the 1000-wide page, the height of one body line and the distance from one
// line's top to the next's; with these, text lines land at tops 80, 144, 208 and so on.
constexpr int kLeft = 100;
constexpr int kRight = 900;
constexpr int kLineHeight = 40;
constexpr int kPitch = 64;

// Builds a page top to bottom.
class PageBuilder {
public:
    // A line of text starting at the margin (or indented by two characters),
    // ending at the right margin unless it is a short last line.
    PageBuilder &text(const QString &text, bool indented = false, bool full = true)
    {
        // Indenting by two characters moves the start by 2 × 40 = 80 pixels, to 180, which is how
        // a paragraph's first line shows on the page.
        const int left = kLeft + (indented ? 2 * kLineHeight : 0);
        // A short line ends after one line height per character: "绿绿的。" unindented spans 100 to
        // 260, so unlike a full line it stops well short of the 900 margin.
        const int right = full ? kRight : left + int(text.size()) * kLineHeight;
        return add(text, QRect(QPoint(left, m_top), QPoint(right, m_top + kLineHeight)));
    }
    PageBuilder &heading(const QString &text)
    {
        // Headings are wider (60 per character) and taller (64) than body text and centred on x =
        // 500; "1 春 天 来 了" has 9 characters, so it spans 230 to 770.
        const int width = int(text.size()) * 60;
        add(text, QRect(500 - width / 2, m_top, width, 64));
        // add leaves m_top 24 below the heading's bottom; the extra 40 puts more space under a
        // heading than between body lines.
        m_top += 40;
        return *this;
    }
    PageBuilder &centred(const QString &text, int height = kLineHeight, int confidence = 90)
    {
        // Square characters of the given height, centred on x = 500; small heights stand for
        // running heads, pinyin and page numbers, and the confidence lets a test mark a line as
        // poorly read.
        const int width = int(text.size()) * height;
        return add(text, QRect(500 - width / 2, m_top, width, height), confidence);
    }
    PageBuilder &gap(int pixels)
    {
        m_top += pixels;
        return *this;
    }
    OcrPage page() const { return m_page; }

private:
    PageBuilder &add(const QString &text, const QRect &box, int confidence = 90)
    {
        m_page.lines.append(OcrLine{text, box, confidence});
        // QRect::bottom() is top + height − 1, so after a text line the next top is 64 further
        // down; after any box the gap below it is 24.
        m_top = box.bottom() + kPitch - kLineHeight;
        return *this;
    }

    // A 1000 × 1400 page with no lines yet.
    OcrPage m_page{QSize(1000, 1400), {}, false};
    int m_top = 80;
};

// Only the start of the first warning is compared, by prefix.
const QString kOfflineWarningStart = QStringLiteral("这是服务器离线识别");

} // namespace

class TestLessonLayout : public QObject {
    Q_OBJECT

private slots:
    void headingSplitsOffTheLessonNumber_data();
    void headingSplitsOffTheLessonNumber();
    void linesAreTidied_data();
    void linesAreTidied();
    void pageBecomesLesson();
    void paragraphRunsOnToTheNextPicture();
    void misreadLessonNumberAndStrayMarks();
    void pageWithoutHeadingOrText();
    void inlineSectionsAndAccumulation();
};

// The name keeps the lesson number, written without dots or inner spaces and followed by one
// space; the title drops it. A heading that is only a number, or begins with a numeral word such
// as 一个, is left whole.
void TestLessonLayout::headingSplitsOffTheLessonNumber_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("number and space") << "1 春天" << "1 春天" << "春天";
    QTest::newRow("number without space") << "12坐井观天" << "12 坐井观天" << "坐井观天";
    QTest::newRow("number with a dot") << "3. 雪地里的小画家" << "3 雪地里的小画家" << "雪地里的小画家";
    QTest::newRow("lesson word") << "第3课春雨" << "第3课 春雨" << "春雨";
    QTest::newRow("Chinese numeral lesson") << "第 十二 课 雪孩子" << "第十二课 雪孩子" << "雪孩子";
    QTest::newRow("literacy lesson") << "识字 1 天地人" << "识字 1 天地人" << "天地人";
    QTest::newRow("no number") << "春天" << "春天" << "春天";
    QTest::newRow("title starting with a numeral") << "一个小村庄的故事" << "一个小村庄的故事"
                                                    << "一个小村庄的故事";
    QTest::newRow("number only") << "12" << "12" << "12";
}

void TestLessonLayout::headingSplitsOffTheLessonNumber()
{
    QFETCH(QString, heading);
    QFETCH(QString, name);
    QFETCH(QString, title);
    const LessonHeading split = splitHeading(heading);
    QCOMPARE(split.name, name);
    QCOMPARE(split.title, title);
}

void TestLessonLayout::linesAreTidied_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("joined");
    // Spaces between Chinese characters and punctuation are dropped, runs of spaces between Latin
    // words shrink to one, and ASCII punctuation becomes full-width only among Chinese text.
    QTest::newRow("characters") << " 春 天 来 了 ， 小 草 " << "春天来了，小草";
    QTest::newRow("quotes") << "“ 你 好 ！ ” 他 说" << "“你好！”他说";
    QTest::newRow("Latin words keep theirs") << "I am  Tom" << "I am Tom";
    QTest::newRow("mixed") << "我 叫 Tom ， 今年 7 岁" << "我叫Tom，今年7岁";
    QTest::newRow("ASCII punctuation") << "它说: “好!” (完)" << "它说：“好！”（完）";
    QTest::newRow("ASCII punctuation in English") << "Yes, I do: 1:2" << "Yes, I do: 1:2";
}

void TestLessonLayout::linesAreTidied()
{
    QFETCH(QString, line);
    QFETCH(QString, joined);
    QCOMPARE(tidyChineseLine(line), joined);
}

void TestLessonLayout::pageBecomesLesson()
{
    // The running head, the pinyin line under the heading, the page number and the low-confidence
    // stain must all stay out of the lesson.
    const OcrPage page = PageBuilder()
                             .centred(QStringLiteral("语文 一年级 下册"), 24) // running head
                             .heading(QStringLiteral("1 春 天 来 了"))
                             .centred(QStringLiteral("chūn tiān lái le"), 24)
                             .text(QStringLiteral("春天来了，小草从地下探出头来，嫩嫩的，"), true)
                             .text(QStringLiteral("绿绿的。"), false, false)
                             .text(QStringLiteral("桃花开了，杏花开了，梨花也开了。小燕子"), true)
                             .text(QStringLiteral("从南方飞回来了。"), false, false)
                             .text(QStringLiteral("孩子们在草地上放风筝。"), true, false)
                             .gap(60)
                             .text(QStringLiteral("识字表"), false, false)
                             .text(QStringLiteral("tàn nèn xìng"), false, false)
                             .text(QStringLiteral("探 嫩 杏 探"), false, false)
                             .text(QStringLiteral("写字表"), false, false)
                             .text(QStringLiteral("春 草 花"), false, false)
                             .gap(400)
                             .centred(QStringLiteral("- 12 -"), 20)
                             .centred(QStringLiteral("芝"), 20, 60) // a stain, not a character to write
                             .page();
    const LessonText lesson = arrangeLesson({page});
    // The heading's inner spaces go: "1 春 天 来 了" becomes the name "1 春天来了".
    QCOMPARE(lesson.name, QStringLiteral("1 春天来了"));
    QCOMPARE(lesson.title, QStringLiteral("春天来了"));
    // Indented lines open paragraphs and unindented ones continue them, so the five body lines
    // become three paragraphs joined with newlines.
    QCOMPARE(lesson.content, QStringLiteral("春天来了，小草从地下探出头来，嫩嫩的，绿绿的。\n"
                                            "桃花开了，杏花开了，梨花也开了。小燕子从南方飞回来了。\n"
                                            "孩子们在草地上放风筝。"));
    // The lines after 识字表 skip the pinyin row and keep each character once, dropping the repeated
    // 探.
    QCOMPARE(lesson.readingWords, QStringLiteral("探 嫩 杏"));
    QCOMPARE(lesson.writingWords, QStringLiteral("春 草 花"));
    QCOMPARE(lesson.accumulation, QString());
    // Only the offline-recognition warning; this page adds nothing else.
    QCOMPARE(lesson.warnings.size(), 1);
    QVERIFY(lesson.warnings.first().startsWith(kOfflineWarningStart));

    const QJsonObject json = lesson.toJson();
    // QJsonObject::keys() is sorted, so this also checks that no other key is written.
    QCOMPARE(json.keys(), (QStringList{"accumulation", "content", "name", "readingWords", "title",
                                       "warnings", "writingWords"}));
    QCOMPARE(json.value("title").toString(), QStringLiteral("春天来了"));
}

void TestLessonLayout::paragraphRunsOnToTheNextPicture()
{
    // The first picture ends on a full-width line, so its paragraph carries on into the second
    // picture.
    const OcrPage first = PageBuilder()
                              .heading(QStringLiteral("2 小池塘"))
                              .text(QStringLiteral("一只小青蛙在池塘边唱歌，它唱啊唱，一直"), true)
                              .page();
    const OcrPage second = PageBuilder()
                               .heading(QStringLiteral("2 小池塘")) // the same page photographed again
                               .text(QStringLiteral("唱到月亮升起来。"), false, false)
                               .text(QStringLiteral("小鱼游过来听它唱歌。"), true, false)
                               .page();
    const OcrPage third = PageBuilder()
                              .text(QStringLiteral("荷叶圆圆的，绿绿的。"), true, false)
                              .page();
    // The third of the four pictures is blank; the warning counts pictures from 1, so it names 第 3
    // 张.
    const LessonText lesson = arrangeLesson({first, second, OcrPage{QSize(800, 600), {}, false}, third});
    QCOMPARE(lesson.title, QStringLiteral("小池塘"));
    QCOMPARE(lesson.content, QStringLiteral("一只小青蛙在池塘边唱歌，它唱啊唱，一直唱到月亮升起来。\n"
                                            "小鱼游过来听它唱歌。\n"
                                            "荷叶圆圆的，绿绿的。"));
    // First the offline warning, then the one for the blank picture.
    QCOMPARE(lesson.warnings.size(), 2);
    QCOMPARE(lesson.warnings.at(1), QStringLiteral("第 3 张图片没有识别出文字"));
}

void TestLessonLayout::misreadLessonNumberAndStrayMarks()
{
    // A heading whose number was read as "]" still yields lesson 1, and the marks read with
    // confidence 0 and 1 are dropped.
    const OcrPage page = PageBuilder()
                             .heading(QStringLiteral("] 春天来了"))
                             .centred(QStringLiteral("马"), 20, 0) // from an illustration
                             .text(QStringLiteral("春天来了，小草从地下探出头来。"), true, false)
                             .centred(QStringLiteral("Eee"), 30, 1)
                             .page();
    const LessonText lesson = arrangeLesson({page});
    QCOMPARE(lesson.name, QStringLiteral("1 春天来了"));
    QCOMPARE(lesson.title, QStringLiteral("春天来了"));
    QCOMPARE(lesson.content, QStringLiteral("春天来了，小草从地下探出头来。"));
}

void TestLessonLayout::pageWithoutHeadingOrText()
{
    const OcrPage prose = PageBuilder()
                              .text(QStringLiteral("小燕子从南方飞回来了，在田野上飞来飞去。"), true)
                              .text(QStringLiteral("孩子们在草地上放风筝。"), false, false)
                              .page();
    // With no heading, the two lines, the second unindented, make one paragraph, and the second
    // warning asks for the name and title to be filled in.
    const LessonText lesson = arrangeLesson({prose});
    QCOMPARE(lesson.name, QString());
    QCOMPARE(lesson.title, QString());
    QCOMPARE(lesson.content, QStringLiteral("小燕子从南方飞回来了，在田野上飞来飞去。孩子们在草地上放风筝。"));
    QCOMPARE(lesson.warnings.value(1), QStringLiteral("没有找到课文标题，请手动填写课文名称和题目"));

    // A lone page number counts as no text at all: the lesson is empty and picture 1 is reported.
    const OcrPage onlyPageNumber = PageBuilder().centred(QStringLiteral("12"), 20).page();
    const LessonText nothing = arrangeLesson({onlyPageNumber});
    QVERIFY(nothing.isEmpty());
    QCOMPARE(nothing.warnings.value(1), QStringLiteral("第 1 张图片没有识别出文字"));
}

void TestLessonLayout::inlineSectionsAndAccumulation()
{
    // The labels 我会认 and 我会写 carry their characters on the same line; 日积月累 opens a section whose
    // lines go into accumulation, one per line; the centred poem line is the content.
    const OcrPage page = PageBuilder()
                             .heading(QStringLiteral("第5课 古诗二首"))
                             .centred(QStringLiteral("床前明月光，疑是地上霜。"))
                             .text(QStringLiteral("我会认：床 疑 霜"), false, false)
                             .text(QStringLiteral("我会写：床 前 光"), false, false)
                             .text(QStringLiteral("日积月累"), false, false)
                             .text(QStringLiteral("春眠不觉晓，"), false, false)
                             .text(QStringLiteral("处处闻啼鸟。"), false, false)
                             .page();
    const LessonText lesson = arrangeLesson({page});
    QCOMPARE(lesson.name, QStringLiteral("第5课 古诗二首"));
    QCOMPARE(lesson.content, QStringLiteral("床前明月光，疑是地上霜。"));
    QCOMPARE(lesson.readingWords, QStringLiteral("床 疑 霜"));
    QCOMPARE(lesson.writingWords, QStringLiteral("床 前 光"));
    QCOMPARE(lesson.accumulation, QStringLiteral("春眠不觉晓，\n处处闻啼鸟。"));
}

// Runs the slots in order without a GUI application.
QTEST_GUILESS_MAIN(TestLessonLayout)
#include "tst_lesson_layout.moc"
