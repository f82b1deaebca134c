/*
 * Dialog with one field for a unit's name, prefilled when an existing unit is given, which refuses
 * a blank name on accept.
 */
#include "UnitDialog.h"

#include "core/Textbook.h"
#include "ui/MessageBoxes.h"
#include "ui/management/EditParts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace bw {

UnitDialog::UnitDialog(const Unit *unit, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(unit ? QStringLiteral("修改单元") : QStringLiteral("新增单元"));
    m_name = new QLineEdit(unit ? unit->name : QString(), this);
    m_name->setObjectName(QStringLiteral("unitNameEdit"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("单元名称"), m_name);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(dialogHeader(windowTitle(), this));
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(okCancelBox(this));
    resize(420, 140);
}

QString UnitDialog::unitName() const
{
    return m_name->text();
}

void UnitDialog::accept()
{
    // Whitespace alone counts as empty. The dialog stays open with focus back in the field, while
    // unitName still returns untrimmed text.
    if (m_name->text().trimmed().isEmpty()) {
        showWarning(this, QStringLiteral("提示"), QStringLiteral("单元名称不能为空"));
        m_name->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace bw
