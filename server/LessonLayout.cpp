/*
 * Turns the OCR lines of one or more pages of a lesson into a LessonText; arrangeLesson feeds the
 * pages in order to a LessonBuilder and then calls finish. On each page the lines are tidied and
 * filtered, and the heading is searched for until one has been found. Section markers route the
 * lines after them into the reading, writing or accumulation lists, and the remaining body lines
 * are grouped into paragraphs from their geometry. m_lastParagraphOpen carries over between pages,
 * so a paragraph broken by a page turn is continued. finish splits the heading into name and title
 * and puts the warnings in front.
 */
#include "server/LessonLayout.h"

#include "core/TextbookText.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace bw::server {

namespace {

const QString kOfflineWarning =
    QStringLiteral("这是服务器离线识别（本地识别）的结果，可能有错字、漏字或多字，请对照课本逐字检查");

enum class Section { Content, Reading, Writing, Accumulation };

struct SectionMarker {
    QString marker;
    Section section;
};

// Longer markers first, so that "词语积累" is not taken for "积累".
const QList<SectionMarker> &sectionMarkers()
{
    static const QList<SectionMarker> markers{
        {QStringLiteral("识字表"), Section::Reading},       {QStringLiteral("我会认"), Section::Reading},
        {QStringLiteral("会认字"), Section::Reading},       {QStringLiteral("写字表"), Section::Writing},
        {QStringLiteral("我会写"), Section::Writing},       {QStringLiteral("会写字"), Section::Writing},
        {QStringLiteral("日积月累"), Section::Accumulation}, {QStringLiteral("词语积累"), Section::Accumulation},
        {QStringLiteral("积累"), Section::Accumulation},
    };
    return markers;
}

bool isChineseMark(QChar c)
{
    // Han characters, CJK punctuation, full-width forms and the listed typographic marks. A space
    // next to any of these is dropped when tidying and never added when joining.
    const ushort u = c.unicode();
    return isHanUnit(c) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF)
           || (u >= 0x2010 && u <= 0x2027); // dashes, curly quotes, ellipsis
}

int hanCount(const QString &text)
{
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return isHanUnit(c); }));
}

int latinLetterCount(const QString &text)
{
    // Counts letters below U+3000 that are not Han, which takes in accented pinyin vowels.
    return int(std::count_if(text.begin(), text.end(),
                             [](QChar c) { return c.isLetter() && !isHanUnit(c) && c.unicode() < 0x3000; }));
}

// Pinyin above the characters reads as Latin letters with tone marks, at
// times with a character misread here and there.
bool isPinyinLine(const QString &text)
{
    const int letters = latinLetterCount(text);
    // For example, "ni hao 你" has 5 letters and 1 Han character: 1 × 4 ≤ 5, so the line is pinyin.
    // With 2 Han characters, 8 > 5 and the line is kept.
    return letters >= 3 && hanCount(text) * 4 <= letters;
}

bool isPageNumber(const QString &text)
{
    // A lone number of up to four digits, with an optional 第 before it and 页 after it, framed only
    // by dashes, dots, brackets or bars; for example, "— 12 —" matches.
    static const QRegularExpression pageNumber(
        QStringLiteral("^[\\s\\-–—·.•()（）\\[\\]|_]*第?\\s*\\d{1,4}\\s*页?[\\s\\-–—·.•()（）\\[\\]|_]*$"));
    return pageNumber.match(text).hasMatch();
}

bool endsSentence(const QString &text)
{
    // A closing curly quote counts as the end of a sentence, so a line that ends in quoted speech
    // is treated as complete.
    static const QString finals = QStringLiteral("。！？!?…”");
    return !text.isEmpty() && finals.contains(text.back());
}

// A lone "1" at the start of a heading is often read as a bracket or bar.
QString repairLeadingOne(const QString &heading)
{
    // The mark is replaced only when a Han character follows; for example, "】 春晓" becomes "1 春晓".
    static const QRegularExpression misreadOne(QStringLiteral("^[\\]\\[|Il丨】【]\\s*(?=\\p{Han})"));
    QString repaired = heading;
    const auto match = misreadOne.match(heading);
    if (match.hasMatch())
        repaired.replace(0, match.capturedLength(), QStringLiteral("1 "));
    return repaired;
}

template <typename T>
T percentile(QList<T> values, double fraction)
{
    if (values.isEmpty())
        return T();
    std::sort(values.begin(), values.end());
    // Nearest rank on a sorted copy, at index round(fraction × (n − 1)). With five values, 0.1
    // gives round(0.4) = 0 and 0.9 gives round(3.6) = 4. An empty list gives T(), which is 0 for
    // int.
    const qsizetype index = std::clamp<qsizetype>(qsizetype(fraction * double(values.size() - 1) + 0.5), 0,
                                                  values.size() - 1);
    return values.at(index);
}

void appendJoined(QString &paragraph, const QString &line)
{
    // A space is added only when neither side is a Chinese mark, so Chinese text joins directly
    // and Latin words stay apart.
    if (!paragraph.isEmpty() && !line.isEmpty() && !isChineseMark(paragraph.back())
        && !isChineseMark(line.front())) {
        paragraph += QLatin1Char(' ');
    }
    paragraph += line;
}

void appendCharacters(QString &list, const QString &text)
{
    // Rebuilds the whole list: existing spaces are stripped, the new text is appended, the lot
    // goes through uniqueHan, and the characters are joined again with single spaces.
    QString all = list;
    all.remove(QLatin1Char(' '));
    all = uniqueHan(all + text);
    QStringList characters;
    for (const QChar c : std::as_const(all))
        characters.append(QString(c));
    list = characters.join(QLatin1Char(' '));
}

// The text lines of one page, with the lines that are never lesson text
// left out.
QList<OcrLine> meaningfulLines(const OcrPage &page)
{
    QList<OcrLine> lines;
    for (OcrLine line : page.lines) {
        line.text = tidyChineseLine(line.text);
        // Tidying comes first, so the page-number and pinyin tests see collapsed spaces and
        // full-width punctuation.
        if (line.text.isEmpty() || isPageNumber(line.text) || isPinyinLine(line.text))
            continue;
        lines.append(line);
    }
    return lines;
}

// Marks from illustrations, borders and stains read as a lone character or
// as symbols; lesson text never stands on a line of one character.
bool isStrayMark(const OcrLine &line)
{
    return hanCount(line.text) < 2;
}

// Collects the pictures of one lesson one after the other.
class LessonBuilder {
public:
    void addPage(const OcrPage &page, int number);
    LessonText finish();

private:
    struct Geometry {
        int left = 0;    // where unindented lines start
        int right = 0;   // where full lines end
        int height = 1;  // of a text line
        int gap = 0;     // usual space between lines
    };

    int findHeading(const QList<OcrLine> &lines, const OcrPage &page, int bodyHeight) const;
    bool enterSection(const QString &text, Section &section, QString &rest) const;
    void addToSection(Section section, const QString &text);
    void addBody(const QList<OcrLine> &body);
    static Geometry measure(const QList<OcrLine> &body);

    QString m_heading;
    QStringList m_paragraphs;
    bool m_lastParagraphOpen = false;
    LessonText m_lesson;
    QStringList m_accumulation;
};

void LessonBuilder::addPage(const OcrPage &page, int number)
{
    QList<OcrLine> lines = meaningfulLines(page);
    if (page.incomplete)
        m_lesson.warnings.append(QStringLiteral("第 %1 张图片识别超时，结果可能不完整").arg(number));
    if (lines.isEmpty()) {
        m_lesson.warnings.append(QStringLiteral("第 %1 张图片没有识别出文字").arg(number));
        return;
    }

    QList<int> textHeights;
    for (const OcrLine &line : std::as_const(lines)) {
        // Only lines with at least four Han characters set the body line height, so short lines
        // cannot skew the median. A page with none gives 0, which turns off the taller-heading
        // test.
        if (hanCount(line.text) >= 4)
            textHeights.append(line.box.height());
    }
    const int bodyHeight = textHeights.isEmpty() ? 0 : percentile(textHeights, 0.5);

    if (m_heading.isEmpty()) {
        const int heading = findHeading(lines, page, bodyHeight);
        if (heading >= 0) {
            m_heading = repairLeadingOne(lines.at(heading).text);
            lines.remove(0, heading + 1); // whatever stands above is page furniture
        }
    } else {
        // On later pages, a line equal to the heading is dropped as a repeated page head.
        lines.removeIf([this](const OcrLine &line) { return line.text == m_heading; });
    }

    // The section starts again at Content on every page, so a list never continues onto the next
    // page.
    Section section = Section::Content;
    QList<OcrLine> body;
    const OcrLine *previous = nullptr;
    for (const OcrLine &line : std::as_const(lines)) {
        // A list ends where a wide gap follows it, before page furniture
        // such as a page number.
        if (previous && line.box.top() - previous->box.bottom() > 3 * std::max(previous->box.height(), bodyHeight))
            section = Section::Content;
        previous = &line;
        QString rest;
        // For example, "写字表：春 风" is compacted to "写字表：春风" and leaves "春风" as rest, which adds 春
        // and 风 to the writing words.
        if (enterSection(line.text, section, rest)) {
            addToSection(section, rest);
            continue;
        }
        // Inside a list every line goes to it. In Content, lines with fewer than two Han
        // characters are dropped as stray marks.
        if (section != Section::Content)
            addToSection(section, line.text);
        else if (!isStrayMark(line))
            body.append(line);
    }
    addBody(body);
}

int LessonBuilder::findHeading(const QList<OcrLine> &lines, const OcrPage &page, int bodyHeight) const
{
    // Matches an optional 识字 or 课文, then a number such as 第 3 课 or 12, then separators and a Han
    // character; for example, "12、小猫钓鱼".
    static const QRegularExpression numbered(
        QStringLiteral("^((识字|课文)\\s*)?(第\\s*[0-9０-９一二三四五六七八九十百]+\\s*课|[0-9０-９]{1,3})[\\s.、．:：]*\\p{Han}"));
    // Only the first three lines can be the heading, each with 1 to 20 Han characters. A line
    // qualifies by being at least 1.25 times the body height (for example, 50 px against 40) or by
    // starting with a lesson number.
    const qsizetype candidates = std::min<qsizetype>(lines.size(), 3);
    for (qsizetype i = 0; i < candidates; ++i) {
        const OcrLine &line = lines.at(i);
        const int han = hanCount(line.text);
        if (han == 0 || han > 20)
            continue;
        const bool taller = bodyHeight > 0 && line.box.height() * 4 >= bodyHeight * 5;
        if (taller || numbered.match(repairLeadingOne(line.text)).hasMatch())
            return int(i);
    }
    // A short centred first line above the text.
    const OcrLine &first = lines.first();
    // Fallback: a first line with more lines below it, 1 to 12 Han characters, no sentence end,
    // and a centre within a tenth of the page width of the page centre; at a width of 1000, within
    // 100 pixels of 500. lines is not empty here because addPage returns early on an empty page.
    const int centre = first.box.center().x();
    const int pageCentre = page.size.width() / 2;
    if (lines.size() > 1 && hanCount(first.text) >= 1 && hanCount(first.text) <= 12
        && std::abs(centre - pageCentre) * 10 < page.size.width() && !endsSentence(first.text)) {
        return 0;
    }
    return -1;
}

bool LessonBuilder::enterSection(const QString &text, Section &section, QString &rest) const
{
    QString compact = text;
    // Spaces and leading punctuation or symbols are removed before matching, so "【 我会写" still
    // starts with its marker.
    compact.remove(QLatin1Char(' '));
    static const QRegularExpression leadingMarks(QStringLiteral("^[\\p{P}\\p{S}]+"));
    compact.remove(leadingMarks);
    for (const SectionMarker &marker : sectionMarkers()) {
        if (compact.startsWith(marker.marker)) {
            section = marker.section;
            rest = compact.mid(marker.marker.size());
            static const QRegularExpression separator(QStringLiteral("^[:：\\s]+"));
            rest.remove(separator);
            return true;
        }
    }
    return false;
}

void LessonBuilder::addToSection(Section section, const QString &text)
{
    switch (section) {
    case Section::Reading: appendCharacters(m_lesson.readingWords, text); break;
    case Section::Writing: appendCharacters(m_lesson.writingWords, text); break;
    case Section::Accumulation:
        // Accumulation keeps whole lines, one per entry, and skips lines without Han characters.
        if (hanCount(text) > 0)
            m_accumulation.append(text);
        break;
    case Section::Content: break;
    }
}

LessonBuilder::Geometry LessonBuilder::measure(const QList<OcrLine> &body)
{
    QList<int> lefts, rights, heights, gaps;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QRect box = body.at(i).box;
        // Edges come only from lines with at least four Han characters, unless the body has fewer
        // than three lines; when no line qualifies, both edges are 0.
        if (hanCount(body.at(i).text) >= 4 || body.size() < 3) {
            lefts.append(box.left());
            rights.append(box.right());
        }
        heights.append(box.height());
        if (i > 0)
            gaps.append(box.top() - body.at(i - 1).box.bottom());
    }
    Geometry geometry;
    // The 10th percentile of left edges and the 90th of right edges resist a few outliers. For
    // example, lefts {100, 102, 101, 140, 99} give index 0 of the sorted list, which is 99.
    geometry.left = percentile(lefts, 0.1);
    geometry.right = percentile(rights, 0.9);
    geometry.height = std::max(1, percentile(heights, 0.5));
    geometry.gap = std::max(0, percentile(gaps, 0.5));
    return geometry;
}

void LessonBuilder::addBody(const QList<OcrLine> &body)
{
    if (body.isEmpty())
        return;
    const Geometry g = measure(body);
    // With a line height of 40, a line is indented when it starts more than 36 px right of the
    // usual left edge. It ends short when it stops more than 60 px before the usual right edge.
    const auto indented = [&g](const OcrLine &line) { return line.box.left() - g.left > g.height * 9 / 10; };
    const auto endsShort = [&g](const OcrLine &line) { return line.box.right() < g.right - g.height * 3 / 2; };

    for (qsizetype i = 0; i < body.size(); ++i) {
        const OcrLine &line = body.at(i);
        bool startsParagraph = true;
        if (i == 0) {
            // The first line of a page continues the previous page's last paragraph only when that
            // paragraph was left open and this line is not indented.
            startsParagraph = !(m_lastParagraphOpen && !indented(line));
        } else {
            const OcrLine &previous = body.at(i - 1);
            const int gap = line.box.top() - previous.box.bottom();
            // A line starts a new paragraph when it is indented, when the line before it ends
            // short, or when the gap above it exceeds the usual gap by more than one line height.
            startsParagraph = indented(line) || endsShort(previous) || gap > g.gap + g.height;
        }
        if (startsParagraph || m_paragraphs.isEmpty())
            m_paragraphs.append(line.text);
        else
            appendJoined(m_paragraphs.last(), line.text);
    }
    const OcrLine &last = body.last();
    // A paragraph stays open for the next page when its last line reaches the right edge and does
    // not end a sentence.
    m_lastParagraphOpen = !endsShort(last) && !endsSentence(last.text);
}

LessonText LessonBuilder::finish()
{
    LessonText lesson = m_lesson;
    const LessonHeading heading = splitHeading(m_heading);
    lesson.name = heading.name;
    lesson.title = heading.title;
    lesson.content = m_paragraphs.join(QLatin1Char('\n'));
    lesson.accumulation = m_accumulation.join(QLatin1Char('\n'));
    // The missing-title warning is prepended first and the offline warning after it, so the
    // offline warning is always first in the list.
    if (!lesson.isEmpty() && m_heading.isEmpty())
        lesson.warnings.prepend(QStringLiteral("没有找到课文标题，请手动填写课文名称和题目"));
    lesson.warnings.prepend(kOfflineWarning);
    return lesson;
}

} // namespace

bool LessonText::isEmpty() const
{
    // Warnings are not considered, so a lesson that carries only warnings is empty.
    return name.isEmpty() && title.isEmpty() && content.isEmpty() && readingWords.isEmpty()
           && writingWords.isEmpty() && accumulation.isEmpty();
}

QJsonObject LessonText::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("content"), content},
                       {QStringLiteral("readingWords"), readingWords},
                       {QStringLiteral("writingWords"), writingWords},
                       {QStringLiteral("accumulation"), accumulation},
                       {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)}};
}

LessonText arrangeLesson(const QList<OcrPage> &pages)
{
    LessonBuilder builder;
    for (qsizetype i = 0; i < pages.size(); ++i)
        builder.addPage(pages.at(i), int(i) + 1);
    return builder.finish();
}

LessonHeading splitHeading(const QString &heading)
{
    static const QRegularExpression numbered(QStringLiteral(
        "^\\s*((?:(?:识字|课文)\\s*)?(?:第\\s*[0-9０-９一二三四五六七八九十百]+\\s*课|[0-9０-９]{1,3}))"
        "[\\s.、．:：]*(\\S.*)$"));
    const QString text = heading.simplified();
    const auto match = numbered.match(text);
    if (!match.hasMatch() || hanCount(match.captured(2)) == 0)
        return {text, text};
    QString number = match.captured(1);
    number.remove(QLatin1Char(' '));
    static const QRegularExpression prefixed(QStringLiteral("^(识字|课文)(?=[0-9０-９第])"));
    number.replace(prefixed, QStringLiteral("\\1 "));
    const QString title = match.captured(2).trimmed();
    return {number + QLatin1Char(' ') + title, title};
}

QString tidyChineseLine(const QString &line)
{
    static const QString ascii = QStringLiteral(",:;!?()");
    static const QString fullWidth = QStringLiteral("，：；！？（）");
    const QString text = line.simplified();
    QString tidy;
    tidy.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar before = tidy.isEmpty() ? QChar() : tidy.back();
        const QChar after = i + 1 < text.size() ? text.at(i + 1) : QChar();
        // before comes from the output built so far and after from the input. Spaces next to a
        // Chinese mark are dropped, and ASCII , : ; ! ? ( ) there become their full-width forms;
        // for example, "你好 , 世界" becomes "你好，世界".
        const bool nextToChinese = isChineseMark(before) || isChineseMark(after);
        if (c == QLatin1Char(' ') && nextToChinese)
            continue;
        const qsizetype punctuation = ascii.indexOf(c);
        tidy += punctuation >= 0 && nextToChinese ? fullWidth.at(punctuation) : c;
    }
    return tidy;
}

} // namespace bw::server
