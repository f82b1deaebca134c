#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QCamera;
class QImageCapture;
class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QStackedWidget;
class QVideoWidget;

namespace bw {

class ICameraAccess;

// The lesson dialog's camera page: live picture, taking a photo, looking at
// it, retaking it or handing it over. Photos are written to the system's
// temporary folder; every photo not handed over is deleted again by
// "重拍", "返回" or, at the latest, when the page is destroyed.
class CameraPage : public QWidget {
    Q_OBJECT

public:
    CameraPage(ICameraAccess *access, QWidget *parent = nullptr);
    ~CameraPage() override;

    // Runs every time the page is shown: back to the live picture, then the
    // device and permission checks, then the camera.
    void enter();
    // Switches the camera off and lets go of it.
    void stopCamera();
    void setStatus(const QString &text);
    QString status() const;

    // The photo on screen waiting for "使用这张"; empty when none.
    QString lastCapturePath() const { return m_lastCapturePath; }
    // The caller takes over the shown photo's file: the page no longer
    // deletes it. Also switches the camera off.
    void handOverPhoto();

    // "返回": deletes the unapproved photo, switches the camera off and
    // asks to leave the page.
    void leave();

    // Called when the image capture has written a photo: shows it for
    // approval.
    void photoSaved(const QString &path);

signals:
    // "使用这张" with a photo whose file exists.
    void useRequested(const QString &path);
    // "返回": the unapproved photo is already deleted, the camera off.
    void backRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startCamera();
    void capture();
    void retake();
    void use();
    void showLivePicture();
    void showUnavailable(const QString &reason);
    void showPhoto(const QImage &photo);
    void fitPhotoToPreview();
    void discardLastPhoto();

    ICameraAccess *m_access;
    QLabel *m_status;
    QStackedWidget *m_preview;
    QVideoWidget *m_video;
    QLabel *m_photo;
    QPushButton *m_back;
    QPushButton *m_retake;
    QPushButton *m_capture;
    QPushButton *m_use;

    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QImageCapture *m_imageCapture = nullptr;
    QStringList m_capturedPaths;
    QString m_lastCapturePath;
    QImage m_shownPhoto;
    int m_photoLoads = 0; // a newer photo or a retake drops older decodes
};

} // namespace bw
