/*
 * Builds the two shared parts of the management dialogs: a bold title label and an Ok/Cancel box.
 * Both are created as children of the dialog, which owns and deletes them.
 */
#include "DialogParts.h"

#include "ui/MessageBoxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace bw {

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
    // The box only emits signals; these connections make Ok call the dialog's accept, and because
    // that slot is virtual, an override such as a validating accept is the one reached.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace bw
