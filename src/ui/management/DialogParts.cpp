#include "DialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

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
    QPushButton *ok = box->button(QDialogButtonBox::Ok);
    QPushButton *cancel = box->button(QDialogButtonBox::Cancel);
    ok->setText(QStringLiteral("确定"));
    cancel->setText(QStringLiteral("取消"));
    cancel->setProperty("role", QStringLiteral("secondary"));
    for (QPushButton *button : {ok, cancel}) {
        button->setIcon(QIcon()); // text buttons, like every other button of the program
        // The box polished its buttons already; let the new role take effect.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace bw
