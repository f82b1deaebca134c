#include "ui/FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace bw {

namespace {

constexpr int kFallbackMs = 1000;

// Waits for the window's first expose. Qt draws an exposed window while
// handling the expose event, so work posted from there runs after the
// picture has gone to the screen.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(QWidget *window, std::function<void()> work)
        : QObject(window)
        , m_work(std::move(work))
    {
        if (QWindow *handle = window->windowHandle())
            handle->installEventFilter(this);
        else
            window->installEventFilter(this); // its native window comes with the first show
        QTimer::singleShot(kFallbackMs, this, [this] { runOnce(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWidgetType()) {
            if (event->type() == QEvent::Show) {
                watched->removeEventFilter(this);
                if (QWindow *handle = static_cast<QWidget *>(watched)->windowHandle())
                    handle->installEventFilter(this);
            }
            return false;
        }
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { runOnce(); });
        }
        return false;
    }

private:
    void runOnce()
    {
        if (!m_work)
            return;
        std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        deleteLater();
        work();
    }

    std::function<void()> m_work;
};

} // namespace

void afterFirstPaint(QWidget *window, std::function<void()> work)
{
    new FirstPaintWatcher(window, std::move(work));
}

} // namespace bw
