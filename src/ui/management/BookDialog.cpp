/*
 * Builds the dialog that edits a book's name and remark, filling both fields from the given book
 * or leaving them empty for a new one; accept() keeps the dialog open until the name has non-blank
 * text.
 */
#include "BookDialog.h"

#include "core/Textbook.h"
#include "ui/MessageBoxes.h"
#include "ui/management/EditParts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace bw {

BookDialog::BookDialog(const Book *book, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(book ? QStringLiteral("修改书本") : QStringLiteral("新增书本"));
    m_name = new QLineEdit(book ? book->name : QString(), this);
    m_name->setObjectName(QStringLiteral("bookNameEdit"));
    m_remark = new QLineEdit(book ? book->remark : QString(), this);
    m_remark->setObjectName(QStringLiteral("bookRemarkEdit"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("书本名称"), m_name);
    form->addRow(QStringLiteral("备注"), m_remark);
    auto *layout = new QVBoxLayout(this);
    // The header reuses the title set just above, so it reads as new or edit along with the
    // window.
    layout->addWidget(dialogHeader(windowTitle(), this));
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(okCancelBox(this));
    resize(420, 160);
}

QString BookDialog::bookName() const
{
    return m_name->text();
}

QString BookDialog::remark() const
{
    return m_remark->text();
}

void BookDialog::accept()
{
    // A name of only spaces counts as empty here, even though bookName() still returns the
    // untrimmed text.
    if (m_name->text().trimmed().isEmpty()) {
        showWarning(this, QStringLiteral("提示"), QStringLiteral("书本名称不能为空"));
        m_name->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace bw
