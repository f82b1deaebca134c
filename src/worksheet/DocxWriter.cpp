#include "worksheet/DocxWriter.h"

#include "worksheet/WorksheetText.h"
#include "worksheet/ZipStoreWriter.h"

#include <cmath>

namespace bw {

namespace {

const QString kXmlDeclaration =
    QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");

const QString kContentTypes = kXmlDeclaration + QStringLiteral(
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(</Types>)");

const QString kPackageRelationships = kXmlDeclaration + QStringLiteral(
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(</Relationships>)");

const QString kStyles = kXmlDeclaration + QStringLiteral(
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/>)"
    R"(<w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:line="360" w:lineRule="auto"/></w:pPr></w:pPrDefault>)"
    R"(</w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(</w:styles>)");

const QString kDocumentRelationships = kXmlDeclaration + QStringLiteral(
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)");

const QString kCorePropertiesHead = kXmlDeclaration + QStringLiteral(
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
    R"( xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
    R"(<dc:title>)");
const QString kCorePropertiesMiddle = QStringLiteral(
    R"(</dc:title><dc:creator>Brushwise</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">)");
const QString kCorePropertiesTail = QStringLiteral(R"(</dcterms:created></cp:coreProperties>)");

const QString kDocumentHead = kXmlDeclaration + QStringLiteral(
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)");
const QString kDocumentTail = QStringLiteral(R"(</w:body></w:document>)");

const QString kFonts =
    QStringLiteral(R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/>)");

const QString kSectionProperties = QStringLiteral(
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="851" w:footer="992" w:gutter="0"/>)"
    R"(</w:sectPr>)");

// Sizes in half-points.
constexpr int kTitleSize = 36;
constexpr int kHeaderSize = 24;
constexpr int kQuestionSize = 32;
constexpr int kAnswerSize = 28;
constexpr int kHintSize = 20;

// The hint position assumes every character of the 16 pt question line is
// 320 twips wide; the number and its ". " count as half a character each.
constexpr double kCharTwips = 320.0;
constexpr int kHintIndentTwips = 480;

void appendEscaped(QString &out, const QString &text)
{
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        default:
            if (ch.unicode() >= 0x20 || ch == QLatin1Char('\t'))
                out += ch;
        }
    }
}

void appendRun(QString &out, const QString &text, int size, bool bold = false)
{
    if (text.isEmpty())
        return;
    const QString sz = QString::number(size);
    out += QLatin1String("<w:r><w:rPr>");
    out += kFonts;
    if (bold)
        out += QLatin1String("<w:b/>");
    out += QLatin1String("<w:sz w:val=\"") + sz + QLatin1String("\"/><w:szCs w:val=\"") + sz
        + QLatin1String("\"/></w:rPr><w:t xml:space=\"preserve\">");
    appendEscaped(out, text);
    out += QLatin1String("</w:t></w:r>");
}

void openParagraph(QString &out, const QString &alignment, int afterTwips)
{
    out += QLatin1String("<w:p><w:pPr>");
    if (!alignment.isEmpty())
        out += QLatin1String("<w:jc w:val=\"") + alignment + QLatin1String("\"/>");
    out += QLatin1String("<w:spacing w:after=\"") + QString::number(afterTwips)
        + QLatin1String("\" w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>");
}

void closeParagraph(QString &out)
{
    out += QLatin1String("</w:p>");
}

void appendParagraph(QString &out, const QString &text, int size, bool bold,
                     const QString &alignment, int afterTwips)
{
    openParagraph(out, alignment, afterTwips);
    appendRun(out, text, size, bold);
    closeParagraph(out);
}

void appendHintParagraph(QString &out, const QString &hint, long position)
{
    out += QLatin1String("<w:p><w:pPr><w:keepNext/><w:tabs><w:tab w:val=\"center\" w:pos=\"")
        + QString::number(position)
        + QLatin1String("\"/></w:tabs><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" "
                        "w:lineRule=\"auto\"/></w:pPr><w:r><w:rPr>");
    out += kFonts;
    out += QLatin1String("<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr><w:tab/>"
                         "<w:t xml:space=\"preserve\">");
    appendEscaped(out, hint);
    out += QLatin1String("</w:t></w:r></w:p>");
}

int decimalDigits(int n)
{
    return int(QString::number(n).size());
}

// Centre of the blank in twips from the left margin, where the hint's
// centred tab stop goes.
long hintPosition(int number, qsizetype prefixLength)
{
    return std::lround((decimalDigits(number) * 0.5 + 0.5) * kCharTwips)
        + long(prefixLength) * long(kCharTwips) + kHintIndentTwips;
}

void appendQuestion(QString &out, const IQuestionType &type, const WorksheetQuestion &q,
                    int number)
{
    const QString numberText = QString::number(number) + QStringLiteral(". ");
    const QString hint = type.hint(q);
    const QString stem = type.stemText(q);
    const qsizetype blank = stem.indexOf(BLANK_MARK);
    if (!hint.isEmpty() && blank >= 0) {
        const QString prefix = stem.left(blank);
        const QString suffix = stem.mid(blank + BLANK_MARK.size());
        appendHintParagraph(out, hint, hintPosition(number, prefix.size()));
        openParagraph(out, QString(), 160);
        appendRun(out, numberText, kQuestionSize);
        appendRun(out, prefix, kQuestionSize);
        appendRun(out, BLANK_MARK, kQuestionSize);
        appendRun(out, suffix, kQuestionSize);
    } else {
        openParagraph(out, QString(), 160);
        appendRun(out, numberText, kQuestionSize);
        if (!hint.isEmpty()) {
            appendRun(out, hint, kHintSize);
            appendRun(out, QStringLiteral("  "), kQuestionSize);
        }
        appendRun(out, stem, kQuestionSize);
    }
    closeParagraph(out);
}

QString documentPart(const WorksheetDocument &document, const IQuestionType &type, bool answers)
{
    QString out;
    out.reserve(2048 + document.questions.size() * 1600);
    out += kDocumentHead;

    appendParagraph(out, worksheetTitle(answers), kTitleSize, true, QStringLiteral("center"), 240);
    for (const QString &line : headerLines(document))
        appendParagraph(out, line, kHeaderSize, false, QString(), 40);
    appendParagraph(out, worksheetSubline(document, answers), kHeaderSize, false, QString(), 240);

    int number = 0;
    for (const WorksheetQuestion &q : document.questions) {
        ++number;
        if (answers)
            appendParagraph(out, type.answerText(q, number), kAnswerSize, false, QString(), 120);
        else
            appendQuestion(out, type, q, number);
    }

    out += kSectionProperties;
    out += kDocumentTail;
    return out;
}

QString corePropertiesPart(const WorksheetDocument &document)
{
    const QDateTime created =
        document.createdAt.isValid() ? document.createdAt : QDateTime::currentDateTime();
    QString out = kCorePropertiesHead;
    appendEscaped(out, QStringLiteral("语文练习卷"));
    out += kCorePropertiesMiddle;
    appendEscaped(out, created.toUTC().toString(Qt::ISODate));
    out += kCorePropertiesTail;
    return out;
}

} // namespace

QString xmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

QByteArray DocxWriter::build(const WorksheetDocument &document, const IQuestionType &type,
                             bool answers)
{
    ZipStoreWriter zip;
    zip.addFile(QStringLiteral("[Content_Types].xml"), kContentTypes.toUtf8());
    zip.addFile(QStringLiteral("_rels/.rels"), kPackageRelationships.toUtf8());
    zip.addFile(QStringLiteral("word/document.xml"), documentPart(document, type, answers).toUtf8());
    zip.addFile(QStringLiteral("word/styles.xml"), kStyles.toUtf8());
    zip.addFile(QStringLiteral("word/_rels/document.xml.rels"), kDocumentRelationships.toUtf8());
    zip.addFile(QStringLiteral("docProps/core.xml"), corePropertiesPart(document).toUtf8());
    return zip.finish();
}

} // namespace bw
