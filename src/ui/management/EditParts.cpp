/*
 * Wraps the common page button and meta label makers to give each widget an object name, and
 * builds the dialog title label and the Ok/Cancel box used by the management dialogs. Every widget
 * is created under the given parent, which owns it.
 */
#include "EditParts.h"

#include "ui/MessageBoxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace bw {

QPushButton *namedButton(const QString &text, ButtonRole role, const char *objectName,
                         QWidget *parent)
{
    QPushButton *button = makeButton(text, role, parent);
    // The object name is read as Latin-1, one character per byte.
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

QLabel *namedMetaLabel(const char *objectName, QWidget *parent)
{
    // The label starts with no text.
    QLabel *label = makeMetaLabel(QString(), parent);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

QLabel *dialogHeader(const QString &text, QDialog *dialog)
{
    auto *label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("dialogHeader"));
    label->setStyleSheet(QStringLiteral("font-size:20px; font-weight:600;"));
    return label;
}

QDialogButtonBox *okCancelBox(QDialog *dialog)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    plainDialogButton(box->button(QDialogButtonBox::Ok), false);
    plainDialogButton(box->button(QDialogButtonBox::Cancel), true);
    // Connecting to QDialog::accept still reaches an override such as BookDialog's check for an
    // empty name, because the slot is virtual.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace bw
