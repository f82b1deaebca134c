#pragma once

class QDialog;
class QDialogButtonBox;
class QLabel;
class QString;

namespace bw {

// The pieces every edit dialog of the management page shares.

// The large title line at the top of a dialog.
QLabel *dialogHeader(const QString &text, QDialog *dialog);
// Ok ("确定") and Cancel ("取消"), wired to the dialog's accept and reject.
QDialogButtonBox *okCancelBox(QDialog *dialog);

} // namespace bw
