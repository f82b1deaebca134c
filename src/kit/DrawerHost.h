#pragma once

#include <QFrame>
#include <QPointer>

namespace Panelcraft {

// A panel that opens over the left edge of its parent's contents, above a
// dimming overlay that covers the rest; a press on the overlay closes it. It
// opens below the top anchor (the shell's title bar) when one is set and
// shown.
class DrawerHost : public QFrame {
    Q_OBJECT
public:
    explicit DrawerHost(QWidget *parent = nullptr);
    ~DrawerHost() override;

    void setContent(QWidget *widget);
    QWidget *content() const { return m_content; }
    void setDrawerWidth(int width);
    int drawerWidth() const { return m_width; }
    void setTopAnchor(QWidget *anchor);
    QFrame *overlay() const { return m_overlay; }

    void open();
    void close();
    void toggle();
    bool isOpen() const { return m_open; }

signals:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutOverParent();

    QWidget *m_content = nullptr;
    QPointer<QFrame> m_overlay;
    QPointer<QWidget> m_topAnchor;
    int m_width = 260;
    bool m_open = false;
};

} // namespace Panelcraft
