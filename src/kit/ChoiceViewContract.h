#pragma once

#include <QVariant>
#include <QWidget>

namespace Panelcraft {

// A single-selection list of (text, data) items, so that pages choose from a
// list without depending on the concrete widget.
class ChoiceViewContract : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void addItem(const QString &text, const QVariant &data) = 0;
    virtual void clear() = 0;
    virtual int count() const = 0;
    // First item whose data equals data exactly; -1 when none.
    virtual int findData(const QVariant &data) const = 0;
    virtual int currentIndex() const = 0;
    virtual QVariant currentData() const = 0;
    virtual QString currentText() const = 0;
    virtual void setCurrentIndex(int index) = 0;
    virtual void setAccessibleName(const QString &name) = 0;

signals:
    // Fires for user choices and programmatic changes alike.
    void currentIndexChanged(int index);
};

} // namespace Panelcraft
