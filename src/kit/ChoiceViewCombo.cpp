/*
 * Implements the choice-view contract by forwarding each call to one owned combo box that fills
 * the widget edge to edge. The combo's own index signal is relayed as the contract's
 * currentIndexChanged, so listeners hear about both user choices and programmatic changes.
 */
#include "kit/ChoiceViewCombo.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace Panelcraft {

ChoiceViewCombo::ChoiceViewCombo(QWidget *parent)
    : ChoiceViewContract(parent)
    , m_combo(new QComboBox(this))
{
    m_combo->setObjectName(QStringLiteral("choiceViewCombo"));
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_combo);
    // Focus given to the wrapper passes on to the combo box, so keyboard input reaches the list.
    setFocusProxy(m_combo);
    connect(m_combo, &QComboBox::currentIndexChanged, this,
            &ChoiceViewContract::currentIndexChanged);
}

void ChoiceViewCombo::addItem(const QString &text, const QVariant &data)
{
    m_combo->addItem(text, data);
}

void ChoiceViewCombo::clear()
{
    m_combo->clear();
}

int ChoiceViewCombo::count() const
{
    return m_combo->count();
}

int ChoiceViewCombo::findData(const QVariant &data) const
{
    // Compares against Qt::UserRole, the role that addItem stores data in, exactly and
    // case-sensitively.
    return m_combo->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

int ChoiceViewCombo::currentIndex() const
{
    return m_combo->currentIndex();
}

QVariant ChoiceViewCombo::currentData() const
{
    return m_combo->currentData();
}

QString ChoiceViewCombo::currentText() const
{
    return m_combo->currentText();
}

void ChoiceViewCombo::setCurrentIndex(int index)
{
    m_combo->setCurrentIndex(index);
}

void ChoiceViewCombo::setAccessibleName(const QString &name)
{
    m_combo->setAccessibleName(name);
}

} // namespace Panelcraft
