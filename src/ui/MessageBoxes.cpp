#include "ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QStyle>

namespace bw {

namespace {

QMessageBox::StandardButton runBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                   const QString &text, QMessageBox::StandardButtons buttons)
{
    // On the heap and guarded: the parent may be destroyed while the box
    // waits (replies keep arriving), and it takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    // Messages quote book and lesson names as typed (or imported): never
    // read them as markup.
    box->setTextFormat(Qt::PlainText);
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
        bool declines;
    } labels[] = {
        {QMessageBox::Yes, u"是", false},
        {QMessageBox::No, u"否", true},
        {QMessageBox::Ok, u"确定", false},
        {QMessageBox::Cancel, u"取消", true},
    };
    for (const auto &label : labels) {
        if (QAbstractButton *button = box->button(label.which)) {
            button->setText(QString::fromUtf16(label.text));
            plainDialogButton(button, label.declines);
        }
    }
}

void plainDialogButton(QAbstractButton *button, bool declines)
{
    if (!button)
        return;
    button->setIcon(QIcon());
    if (declines)
        button->setProperty("role", QStringLiteral("secondary"));
    // The box has polished its buttons already; let the role take effect.
    button->style()->unpolish(button);
    button->style()->polish(button);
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
