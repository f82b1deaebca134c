#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace Panelcraft {

// The frameless window's title bar: inserted widgets, the title, and the
// minimise, maximise and close buttons. It only announces clicks; the shell
// decides what they do.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    QString title() const;
    // Puts widget immediately left of the title, so widgets inserted later
    // sit between earlier ones and the title.
    void insertWidget(QWidget *widget);
    // Shows the restore icon while the window is maximised.
    void setMaximized(bool maximized);

    // Where the bar's own controls are, in the bar's coordinates: the
    // buttons and inserted widgets that are shown.
    QList<QRect> controlGeometries() const;

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *addButton(const char *objectName, int width, const QString &toolTip);
    void paintIcons();

    QHBoxLayout *m_layout = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_minimize = nullptr;
    QPushButton *m_maximize = nullptr;
    QPushButton *m_close = nullptr;
    bool m_maximized = false;
    bool m_closeHovered = false;
};

} // namespace Panelcraft
