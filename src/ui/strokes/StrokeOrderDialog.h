#pragma once

#include "strokes/CharacterStrokes.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace bw {

class StrokeOrderView;

// "笔顺 · 春": the character's stroke order, played once when the dialog
// opens; replay, step with ← and → (or the buttons), and a speed choice. The
// stroke count ("共 9 画") and the stroke shown ("第 3 画") below.
class StrokeOrderDialog : public QDialog {
    Q_OBJECT
public:
    explicit StrokeOrderDialog(const CharacterStrokes &strokes, QWidget *parent = nullptr);

    StrokeOrderView *view() const { return m_view; }

    // Opens a dialog for the strokes (window-modal, deleted when closed).
    static StrokeOrderDialog *showFor(const CharacterStrokes &strokes, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showProgress(int shown);

    StrokeOrderView *m_view = nullptr;
    QLabel *m_progress = nullptr;
    QComboBox *m_speed = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    bool m_playedOnce = false;
};

} // namespace bw
