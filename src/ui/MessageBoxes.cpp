#include "ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

namespace bw {

namespace {

QMessageBox::StandardButton runBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                   const QString &text, QMessageBox::StandardButtons buttons)
{
    // On the heap and guarded: the parent may be destroyed while the box
    // waits (replies keep arriving), and it takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    localizeButtons(box);
    const int chosen = box->exec();
    if (!box)
        return QMessageBox::NoButton;
    delete box;
    return QMessageBox::StandardButton(chosen);
}

} // namespace

void localizeButtons(QMessageBox *box)
{
    if (!box)
        return;
    const struct {
        QMessageBox::StandardButton which;
        const char16_t *text;
    } labels[] = {
        {QMessageBox::Yes, u"是"},
        {QMessageBox::No, u"否"},
        {QMessageBox::Ok, u"确定"},
        {QMessageBox::Cancel, u"取消"},
    };
    for (const auto &label : labels) {
        if (QAbstractButton *button = box->button(label.which))
            button->setText(QString::fromUtf16(label.text));
    }
}

QMessageBox::StandardButton askQuestion(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons)
{
    return runBox(QMessageBox::Question, parent, title, text, buttons);
}

void showWarning(QWidget *parent, const QString &title, const QString &text)
{
    runBox(QMessageBox::Warning, parent, title, text, QMessageBox::Ok);
}

int execDialog(QDialog *dialog)
{
    return dialog ? dialog->exec() : 0;
}

void fitDialog(QWidget *dialog, QSize minimumSize)
{
    if (!dialog)
        return;
    dialog->setMinimumSize(minimumSize);
    dialog->adjustSize();
}

} // namespace bw
