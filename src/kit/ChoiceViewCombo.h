/*
 * Declares the combo-box form of the choice view: every contract method is overridden and backed
 * by the one combo box the widget creates and owns.
 */
#pragma once

#include "kit/ChoiceViewContract.h"

class QComboBox;

namespace Panelcraft {

// The choice view as a drop-down combo box (named "choiceViewCombo").
class ChoiceViewCombo : public ChoiceViewContract {
    Q_OBJECT
public:
    explicit ChoiceViewCombo(QWidget *parent = nullptr);

    void addItem(const QString &text, const QVariant &data) override;
    void clear() override;
    int count() const override;
    int findData(const QVariant &data) const override;
    int currentIndex() const override;
    QVariant currentData() const override;
    QString currentText() const override;
    void setCurrentIndex(int index) override;
    void setAccessibleName(const QString &name) override;

    // The wrapper keeps no copy of the items, so changes made directly through the combo box show
    // up in the contract's getters.
    QComboBox *comboBox() const { return m_combo; }

private:
    QComboBox *m_combo = nullptr;
};

} // namespace Panelcraft
