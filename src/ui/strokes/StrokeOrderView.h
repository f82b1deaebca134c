#pragma once

#include "strokes/CharacterStrokes.h"
#include "ui/strokes/StrokeCanvas.h"

#include <QElapsedTimer>
#include <QTimer>

namespace bw {

// A character in its 田字格, written stroke by stroke: the strokes still to
// come in a faint shadow, the written ones in ink, the current one in the
// accent colour. It animates (each stroke drawn along its centre line, at a
// chosen speed) or steps one stroke at a time (← and → when it has focus,
// Home for the start, Space to replay).
class StrokeOrderView : public StrokeCanvas {
    Q_OBJECT
public:
    explicit StrokeOrderView(QWidget *parent = nullptr);

    void setCharacter(const CharacterStrokes &strokes);
    const CharacterStrokes &character() const { return m_strokes; }
    int strokeCount() const { return m_strokes.strokeCount(); }
    // Strokes completely shown (the current stroke is the last of them).
    int shownStrokes() const { return m_shown; }
    bool isPlaying() const { return m_timer.isActive(); }

    // 1 is the normal pace (about a second a stroke); 0.5 slower, 2 faster.
    void setSpeed(qreal speed);
    qreal speed() const { return m_speed; }

    QSize sizeHint() const override { return QSize(320, 320); }
    QSize minimumSizeHint() const override { return QSize(200, 200); }

public slots:
    void play();  // from the first stroke
    void stop();
    void stepForward();
    void stepBackward();
    void showAll();

signals:
    void progressChanged(int shownStrokes);
    void playingChanged(bool playing);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void advance();
    qreal strokeDuration(int stroke) const;
    void setShown(int shown);

    CharacterStrokes m_strokes;
    int m_shown = 0;
    // While playing: drawing stroke m_shown (m_progress of it), or pausing
    // after a stroke.
    bool m_drawing = false;
    qreal m_progress = 0;
    qreal m_speed = 1;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_phaseStartedMs = 0;
};

} // namespace bw
