#pragma once

#include <QDialog>

class QLineEdit;

namespace bw {

struct Book;

// Asks for a book's name and remark. Refuses an empty name; everything else
// (duplicates, applying the change) is the caller's business.
class BookDialog : public QDialog {
    Q_OBJECT

public:
    // book is null for a new book; its texts are copied, not referenced.
    BookDialog(const Book *book, QWidget *parent);

    QString bookName() const; // as typed; the caller trims it
    QString remark() const;   // as typed

    void accept() override;

private:
    QLineEdit *m_name;
    QLineEdit *m_remark;
};

} // namespace bw
