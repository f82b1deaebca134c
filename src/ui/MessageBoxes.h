#pragma once

#include <QMessageBox>
#include <QSize>

class QAbstractButton;
class QDialog;
class QWidget;

namespace bw {

// Every confirmation, warning and edit dialog of the program runs through
// these, so message boxes carry Chinese button texts and dialogs run alike.

// Modal question; closing the box counts as the escape button (No).
QMessageBox::StandardButton askQuestion(QWidget *parent, const QString &title,
                                        const QString &text,
                                        QMessageBox::StandardButtons buttons);
// Modal warning with a single "确定" button.
void showWarning(QWidget *parent, const QString &title, const QString &text);
// The dialog's result code; 0 without a dialog.
int execDialog(QDialog *dialog);
// Sets the minimum size and lets the dialog adjust to its contents.
void fitDialog(QWidget *dialog, QSize minimumSize);
// "是", "否", "确定", "取消" on the standard buttons the box holds, as text
// buttons; the declining answers ("否", "取消") in the quieter look.
void localizeButtons(QMessageBox *box);
// A dialog button without the platform's icon; `declines` gives it the
// quieter look of an answer that changes nothing.
void plainDialogButton(QAbstractButton *button, bool declines);

} // namespace bw
