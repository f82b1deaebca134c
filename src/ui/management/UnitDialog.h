#pragma once

#include <QDialog>

class QLineEdit;

namespace bw {

struct Unit;

// Asks for a unit's name and refuses an empty one.
class UnitDialog : public QDialog {
    Q_OBJECT

public:
    // unit is null for a new unit; its name is copied, not referenced.
    UnitDialog(const Unit *unit, QWidget *parent);

    QString unitName() const; // as typed; the caller trims it

    void accept() override;

private:
    QLineEdit *m_name;
};

} // namespace bw
