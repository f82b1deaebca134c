/*
 * Builds the lesson dialog's form page and moves text between a Lesson, six edit fields and a
 * recognition draft. The constructor seeds each field from the given lesson and lays all rows out
 * in one grid. lesson() reads the fields back under the id the caller passes. applyDraft() pours a
 * LessonOcrDraft into the fields through the fill helper, which skips empty draft values and,
 * unless overwriting, skips fields that already hold non-blank text. resultSummary() only formats
 * a status string from a draft, which setStatus() then shows.
 */
#include "LessonForm.h"

#include "ai/LessonOcrDraft.h"
#include "core/TextbookText.h"
#include "ui/management/EditParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace bw {

namespace {

QLineEdit *lineEdit(const char *objectName, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

QPlainTextEdit *textEdit(const char *objectName, const QString &text, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    // Tab moves focus to the next field instead of inserting a tab character into the multi-line
    // box.
    edit->setTabChangesFocus(true);
    return edit;
}

// The two fieldText overloads let the fill template read either edit kind through one call.
QString fieldText(const QLineEdit *edit)
{
    return edit->text();
}

QString fieldText(const QPlainTextEdit *edit)
{
    return edit->toPlainText();
}

template <typename Edit>
void fill(Edit *edit, const QString &value, bool overwrite)
{
    // An empty draft value returns before anything is touched, so recognition never clears a
    // field.
    if (value.isEmpty())
        return;
    // Without overwrite, a field counts as blank when it holds only whitespace: a field holding "
    // " is replaced by the draft, while one holding "春" is kept.
    if (overwrite || fieldText(edit).trimmed().isEmpty()) {
        // if constexpr chooses setText or setPlainText at compile time, so only the setter that
        // exists for Edit is compiled.
        if constexpr (std::is_same_v<Edit, QLineEdit>)
            edit->setText(value);
        else
            edit->setPlainText(value);
    }
}

} // namespace

LessonForm::LessonForm(const Lesson &lesson, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lessonFormPage"));
    m_name = lineEdit("lessonNameEdit", lesson.name, this);
    m_title = lineEdit("lessonTitleEdit", lesson.title, this);
    m_content = textEdit("lessonContentEdit", lesson.content, this);
    m_reading = lineEdit("lessonReadingWordsEdit", lesson.readingWords, this);
    m_writing = lineEdit("lessonWritingWordsEdit", lesson.writingWords, this);
    m_accumulation = textEdit("lessonAccumulationEdit", lesson.accumulation, this);
    m_reading->setPlaceholderText(QStringLiteral("例如：春 风 吹"));
    m_writing->setPlaceholderText(QStringLiteral("例如：春 风"));

    m_recognize = namedButton(QStringLiteral("图片识别"), ButtonRole::Primary, "lessonOcrButton", this);
    m_recognize->setToolTip(QStringLiteral("拍照或选择课本页面的图片，自动填写表单"));
    m_status = namedMetaLabel("lessonOcrStatus", this);

    // One grid for all rows, so the four one-line fields stay in one column
    // although the text boxes split them into two groups.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    // Puts the label in column 0 and the field in column 1 of the same row, then moves down one
    // row.
    const auto fieldRow = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text, this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row++, 1);
    };
    // Takes two rows, with the label spanning both columns above the box. The stretch is set after
    // row has advanced, so it lands on the box's row: with 2 and 1, the content box gets twice the
    // spare height of the accumulation box.
    const auto boxRow = [&](const QString &text, QWidget *box, int stretch) {
        auto *label = new QLabel(text, this);
        label->setBuddy(box);
        grid->addWidget(label, row++, 0, 1, 2);
        grid->setRowStretch(row, stretch);
        grid->addWidget(box, row++, 0, 1, 2);
    };
    fieldRow(QStringLiteral("课文名称"), m_name);
    fieldRow(QStringLiteral("题目"), m_title);
    boxRow(QStringLiteral("正文"), m_content, 2);
    fieldRow(QStringLiteral("识字表"), m_reading);
    fieldRow(QStringLiteral("写字表"), m_writing);
    boxRow(QStringLiteral("积累"), m_accumulation, 1);

    auto *ocrRow = new QHBoxLayout;
    ocrRow->addWidget(m_recognize);
    ocrRow->addWidget(m_status, 1);
    // The button row sits below the last field row; row is not advanced because nothing follows
    // it.
    grid->addLayout(ocrRow, row, 0, 1, 2);
}

Lesson LessonForm::lesson(const QString &id) const
{
    Lesson lesson;
    lesson.id = id;
    // Only the name is trimmed; the other fields keep their leading and trailing blanks as typed.
    lesson.name = trimmedName();
    lesson.title = m_title->text();
    lesson.content = m_content->toPlainText();
    lesson.readingWords = m_reading->text();
    lesson.writingWords = m_writing->text();
    lesson.accumulation = m_accumulation->toPlainText();
    return lesson;
}

QString LessonForm::trimmedName() const
{
    return m_name->text().trimmed();
}

bool LessonForm::hasContent() const
{
    // Returns true at the first of the six texts that holds anything besides whitespace.
    for (const QString &text : {m_name->text(), m_title->text(), m_content->toPlainText(),
                                m_reading->text(), m_writing->text(),
                                m_accumulation->toPlainText()}) {
        if (!text.trimmed().isEmpty())
            return true;
    }
    return false;
}

void LessonForm::applyDraft(const LessonOcrDraft &draft, bool overwrite)
{
    fill(m_name, draft.name, overwrite);
    fill(m_title, draft.title, overwrite);
    fill(m_content, draft.content, overwrite);
    fill(m_reading, draft.readingWords, overwrite);
    fill(m_writing, draft.writingWords, overwrite);
    fill(m_accumulation, draft.accumulation, overwrite);
}

QString LessonForm::resultSummary(const LessonOcrDraft &draft)
{
    // The counts come from the draft, not from the form: content.size() counts every UTF-16 unit,
    // including punctuation and line breaks, and the two word counts are the sizes of what
    // uniqueHan returns.
    QString text = QStringLiteral("识别完成：正文 %1 字，识字表 %2 字，写字表 %3 字，请校对")
                       .arg(draft.content.size())
                       .arg(uniqueHan(draft.readingWords).size())
                       .arg(uniqueHan(draft.writingWords).size());
    // With no warnings, the text ends at "请校对"; otherwise all warnings follow one "提醒" marker,
    // joined by "；".
    if (!draft.warnings.isEmpty())
        text += QStringLiteral("；提醒：%1").arg(draft.warnings.join(QStringLiteral("；")));
    return text;
}

void LessonForm::setStatus(const QString &text)
{
    m_status->setText(text);
}

void LessonForm::focusName()
{
    m_name->setFocus();
}

} // namespace bw
