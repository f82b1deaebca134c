/*
 * Produces a .docx file for a worksheet or its answer key from hand-written WordprocessingML. The
 * fixed parts (content types, relationships, styles) are constant byte arrays. The document part
 * is built by appending paragraphs and runs to one UTF-8 buffer, with all text passed through
 * appendEscaped, and the core properties part adds the title and the creation time. build hands
 * the six parts to ZipStoreWriter and returns the finished archive bytes, while the IQuestionType
 * supplies the hint, stem and answer text of each question.
 */
#include "worksheet/DocxWriter.h"

#include "worksheet/WorksheetText.h"
#include "worksheet/ZipStoreWriter.h"

#include <cmath>

namespace bw {

namespace {

const QByteArray kXmlDeclaration =
    QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");

const QByteArray kContentTypes = kXmlDeclaration + QByteArrayLiteral(
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(</Types>)");

const QByteArray kPackageRelationships = kXmlDeclaration + QByteArrayLiteral(
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(</Relationships>)");

// Package-wide defaults: Times New Roman for Latin text, the named East Asian font for CJK text,
// 14 pt (28 half-points), and 1.5 line spacing (360 in 240ths of a line).
const QByteArray kStyles = kXmlDeclaration + QByteArrayLiteral(
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/>)"
    R"(<w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:line="360" w:lineRule="auto"/></w:pPr></w:pPrDefault>)"
    R"(</w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(</w:styles>)");

const QByteArray kDocumentRelationships = kXmlDeclaration + QByteArrayLiteral(
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)");

const QByteArray kCorePropertiesHead = kXmlDeclaration + QByteArrayLiteral(
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
    R"( xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
    R"(<dc:title>)");
const QByteArray kCorePropertiesMiddle = QByteArrayLiteral(
    R"(</dc:title><dc:creator>Brushwise</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">)");
const QByteArray kCorePropertiesTail = QByteArrayLiteral(R"(</dcterms:created></cp:coreProperties>)");

const QByteArray kDocumentHead = kXmlDeclaration + QByteArrayLiteral(
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)");
const QByteArray kDocumentTail = QByteArrayLiteral(R"(</w:body></w:document>)");

const QByteArray kFonts =
    QByteArrayLiteral(R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/>)");

// Page size and margins in twips: 11906 × 16838 is A4 portrait, and 1134 twips give margins of
// about 2 cm on every side.
const QByteArray kSectionProperties = QByteArrayLiteral(
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="851" w:footer="992" w:gutter="0"/>)"
    R"(</w:sectPr>)");

// Sizes in half-points.
constexpr int kTitleSize = 36;
// Header lines print at 12 pt, questions at 16 pt, answers at 14 pt and hints at 10 pt; the title
// above them prints at 18 pt.
constexpr int kHeaderSize = 24;
constexpr int kQuestionSize = 32;
constexpr int kAnswerSize = 28;
constexpr int kHintSize = 20;

// The hint position assumes every character of the 16 pt question line is
// 320 twips wide; the number and its ". " count as half a character each.
constexpr double kCharTwips = 320.0;
constexpr int kHintIndentTwips = 480;

// The document part is assembled directly in UTF-8: every character that
// escaping looks at is ASCII, so escaping the UTF-8 bytes is the same as
// escaping the UTF-16 units and saves a conversion of the whole part.
void appendEscaped(QByteArray &out, const QString &text)
{
    // U+FFFE and U+FFFF are not characters XML allows; a document holding
    // them does not open. (Lone surrogates already become U+FFFD in UTF-8.)
    QString allowed = text;
    allowed.remove(QChar(0xFFFE)).remove(QChar(0xFFFF));
    const QByteArray utf8 = allowed.toUtf8();
    for (const char byte : utf8) {
        switch (byte) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Below 0x20 only the tab survives, so other control bytes, line breaks included, are
            // dropped. The cast to quint8 keeps the bytes of multi-byte UTF-8 sequences, which are
            // 0x80 or above but negative where char is signed.
            if (quint8(byte) >= 0x20 || byte == '\t')
                out += byte;
        }
    }
}

void appendNumber(QByteArray &out, long value)
{
    out += QByteArray::number(qlonglong(value));
}

void appendRun(QByteArray &out, const QString &text, int size, bool bold = false)
{
    // No run is written for empty text, so an empty prefix or suffix leaves no empty run in the
    // paragraph.
    if (text.isEmpty())
        return;
    out += "<w:r><w:rPr>";
    out += kFonts;
    if (bold)
        out += "<w:b/>";
    out += "<w:sz w:val=\"";
    appendNumber(out, size);
    out += "\"/><w:szCs w:val=\"";
    appendNumber(out, size);
    out += "\"/></w:rPr><w:t xml:space=\"preserve\">";
    appendEscaped(out, text);
    out += "</w:t></w:r>";
}

void openParagraph(QByteArray &out, const char *alignment, int afterTwips)
{
    out += "<w:p><w:pPr>";
    if (alignment) {
        out += "<w:jc w:val=\"";
        out += alignment;
        out += "\"/>";
    }
    out += "<w:spacing w:after=\"";
    appendNumber(out, afterTwips);
    out += "\" w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>";
}

void closeParagraph(QByteArray &out)
{
    out += "</w:p>";
}

void appendParagraph(QByteArray &out, const QString &text, int size, bool bold,
                     const char *alignment, int afterTwips)
{
    openParagraph(out, alignment, afterTwips);
    appendRun(out, text, size, bold);
    closeParagraph(out);
}

// Writes a separate paragraph above the question line. It sets a centred tab stop at position,
// then adds a 10 pt run that starts with a tab, so the hint is centred on position. Zero spacing
// and single line height keep it close above the question, and keepNext keeps it on the same page
// as that question.
void appendHintParagraph(QByteArray &out, const QString &hint, long position)
{
    out += "<w:p><w:pPr><w:keepNext/><w:tabs><w:tab w:val=\"center\" w:pos=\"";
    appendNumber(out, position);
    out += "\"/></w:tabs><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" "
           "w:lineRule=\"auto\"/></w:pPr><w:r><w:rPr>";
    out += kFonts;
    out += "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr><w:tab/><w:t xml:space=\"preserve\">";
    appendEscaped(out, hint);
    out += "</w:t></w:r></w:p>";
}

int decimalDigits(int n)
{
    return int(QByteArray::number(n).size());
}

// Centre of the blank in twips from the left margin, where the hint's
// centred tab stop goes.
long hintPosition(int number, qsizetype prefixLength)
{
    // Example: question 12 with a one-character prefix gives lround((2 × 0.5 + 0.5) × 320) = 480.
    // Adding 1 × 320 for the prefix and 480 for the indent gives 1280 twips.
    return std::lround((decimalDigits(number) * 0.5 + 0.5) * kCharTwips)
        + long(prefixLength) * long(kCharTwips) + kHintIndentTwips;
}

void appendQuestion(QByteArray &out, const IQuestionType &type, const WorksheetQuestion &q,
                    int number)
{
    const QString numberText = QString::number(number) + QStringLiteral(". ");
    const QString hint = type.hint(q);
    const QString stem = type.stemText(q);
    const qsizetype blank = stem.indexOf(BLANK_MARK);
    // The blank form needs both a hint and a blank. The hint then goes first in its own paragraph,
    // and the question line is split into runs of equal size around the blank.
    if (!hint.isEmpty() && blank >= 0) {
        const QString prefix = stem.left(blank);
        const QString suffix = stem.mid(blank + BLANK_MARK.size());
        appendHintParagraph(out, hint, hintPosition(number, prefix.size()));
        openParagraph(out, nullptr, 160);
        appendRun(out, numberText, kQuestionSize);
        appendRun(out, prefix, kQuestionSize);
        appendRun(out, BLANK_MARK, kQuestionSize);
        appendRun(out, suffix, kQuestionSize);
    } else {
        openParagraph(out, nullptr, 160);
        appendRun(out, numberText, kQuestionSize);
        // Without a blank, a non-empty hint is printed inline in the small size, followed by two
        // spaces, before the whole stem.
        if (!hint.isEmpty()) {
            appendRun(out, hint, kHintSize);
            appendRun(out, QStringLiteral("  "), kQuestionSize);
        }
        appendRun(out, stem, kQuestionSize);
    }
    closeParagraph(out);
}

QByteArray documentPart(const WorksheetDocument &document, const IQuestionType &type,
                        bool answers)
{
    QByteArray out;
    // Capacity estimate per question: about 400 bytes for an answer line and 1400 for a question
    // with its hint paragraph. The buffer still grows if the estimate is exceeded.
    out.reserve(2048 + document.questions.size() * (answers ? 400 : 1400));
    out += kDocumentHead;

    appendParagraph(out, worksheetTitle(answers), kTitleSize, true, "center", 240);
    for (const QString &line : headerLines(document))
        appendParagraph(out, line, kHeaderSize, false, nullptr, 40);
    appendParagraph(out, worksheetSubline(document, answers), kHeaderSize, false, nullptr, 240);

    // Numbering starts at 1 and follows document order, in both the question sheet and the answer
    // key.
    int number = 0;
    for (const WorksheetQuestion &q : document.questions) {
        ++number;
        if (answers)
            appendParagraph(out, type.answerText(q, number), kAnswerSize, false, nullptr, 120);
        else
            appendQuestion(out, type, q, number);
    }

    // The final section properties go after every paragraph, as the body's last child.
    out += kSectionProperties;
    out += kDocumentTail;
    return out;
}

QByteArray corePropertiesPart(const WorksheetDocument &document)
{
    // An invalid creation time falls back to the current time, so such a document gets a new
    // timestamp on each build. The time is written in UTC in ISO 8601 form.
    const QDateTime created =
        document.createdAt.isValid() ? document.createdAt : QDateTime::currentDateTime();
    QByteArray out = kCorePropertiesHead;
    appendEscaped(out, QStringLiteral("语文练习卷"));
    out += kCorePropertiesMiddle;
    appendEscaped(out, created.toUTC().toString(Qt::ISODate));
    out += kCorePropertiesTail;
    return out;
}

} // namespace

QString xmlEscape(const QString &text)
{
    QByteArray out;
    // Three bytes per UTF-16 unit is only a starting guess, not a bound: an ampersand alone
    // becomes five bytes.
    out.reserve(text.size() * 3);
    appendEscaped(out, text);
    return QString::fromUtf8(out);
}

QByteArray DocxWriter::build(const WorksheetDocument &document, const IQuestionType &type,
                             bool answers)
{
    // Every part is built in memory first, and finish returns the whole archive as bytes for the
    // caller to write.
    ZipStoreWriter zip;
    zip.addFile(QStringLiteral("[Content_Types].xml"), kContentTypes);
    zip.addFile(QStringLiteral("_rels/.rels"), kPackageRelationships);
    zip.addFile(QStringLiteral("word/document.xml"), documentPart(document, type, answers));
    zip.addFile(QStringLiteral("word/styles.xml"), kStyles);
    zip.addFile(QStringLiteral("word/_rels/document.xml.rels"), kDocumentRelationships);
    zip.addFile(QStringLiteral("docProps/core.xml"), corePropertiesPart(document));
    return zip.finish();
}

} // namespace bw
