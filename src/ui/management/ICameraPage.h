#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

namespace bw {

// The lesson dialog's camera page as the dialog sees it. The page itself is
// built by the camera component, a library loaded on first use (see
// CameraModule), so the dialog reaches it only through these virtual
// functions and the two handlers it sets. Deliberately without Q_OBJECT:
// no meta-object of this side has to match the library's, and
// qobject_cast cannot tell this class apart from QWidget.
class ICameraPage : public QWidget {
public:
    using QWidget::QWidget;

    // Runs every time the page is shown: back to the live picture, then the
    // device and permission checks, then the camera.
    virtual void enter() = 0;
    // "返回": deletes the unapproved photo, switches the camera off and
    // calls the back handler.
    virtual void leave() = 0;
    // Switches the camera off and lets go of it.
    virtual void stopCamera() = 0;
    virtual void setStatus(const QString &text) = 0;
    virtual QString status() const = 0;

    // The photo on screen waiting for "使用这张"; empty when none.
    virtual QString lastCapturePath() const = 0;
    // The caller takes over the shown photo's file: the page no longer
    // deletes it. Also switches the camera off.
    virtual void handOverPhoto() = 0;
    // Called when the image capture has written a photo: shows it for
    // approval.
    virtual void photoSaved(const QString &path) = 0;

    // Called by "返回" once the unapproved photo is deleted and the camera
    // is off.
    void setBackHandler(std::function<void()> handler) { m_back = std::move(handler); }
    // Called by "使用这张" with a photo whose file exists.
    void setUseHandler(std::function<void(const QString &)> handler)
    {
        m_use = std::move(handler);
    }

protected:
    void requestBack() const
    {
        if (m_back)
            m_back();
    }
    void requestUse(const QString &path) const
    {
        if (m_use)
            m_use(path);
    }

private:
    std::function<void()> m_back;
    std::function<void(const QString &)> m_use;
};

} // namespace bw
