#pragma once

#include "ui/PageParts.h"

class QDialog;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace bw {

// The pieces the management page and its dialogs share, on top of the
// page parts every page is made of.

// A page button with the object name tests and style sheets find it by.
QPushButton *namedButton(const QString &text, ButtonRole role, const char *objectName,
                         QWidget *parent);
// Secondary, word-wrapped, plain text, with an object name.
QLabel *namedMetaLabel(const char *objectName, QWidget *parent);

// The large title line at the top of a dialog.
QLabel *dialogHeader(const QString &text, QDialog *dialog);
// Ok ("确定") and Cancel ("取消"), wired to the dialog's accept and reject.
QDialogButtonBox *okCancelBox(QDialog *dialog);

} // namespace bw
