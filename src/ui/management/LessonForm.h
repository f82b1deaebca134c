#pragma once

#include "core/Textbook.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace bw {

struct LessonOcrDraft;

// The lesson dialog's form page: the six text fields, the "图片识别" button
// and the status line that reports an applied recognition result.
class LessonForm : public QWidget {
    Q_OBJECT

public:
    explicit LessonForm(const Lesson &lesson, QWidget *parent = nullptr);

    // The lesson as typed, with the given id; the name is trimmed.
    Lesson lesson(const QString &id) const;
    QString trimmedName() const;
    // Whether any field holds more than blanks.
    bool hasContent() const;
    // Puts the draft's non-empty values into the fields: into every field
    // when overwriting, otherwise only into fields that are blank. Empty
    // values never clear a field.
    void applyDraft(const LessonOcrDraft &draft, bool overwrite);
    void setStatus(const QString &text);
    void focusName();

    QPushButton *recognizeButton() const { return m_recognize; }

    // "识别完成：…" with the counts of the draft (not of the form) and its
    // warnings.
    static QString resultSummary(const LessonOcrDraft &draft);

private:
    QLineEdit *m_name;
    QLineEdit *m_title;
    QPlainTextEdit *m_content;
    QLineEdit *m_reading;
    QLineEdit *m_writing;
    QPlainTextEdit *m_accumulation;
    QPushButton *m_recognize;
    QLabel *m_status;
};

} // namespace bw
