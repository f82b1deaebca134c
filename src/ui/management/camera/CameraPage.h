#pragma once

#include "ui/management/ICameraPage.h"

#include <QImage>
#include <QStringList>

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
class CameraPage : public ICameraPage {
    Q_OBJECT

public:
    CameraPage(ICameraAccess *access, QWidget *parent = nullptr);
    ~CameraPage() override;

    void enter() override;
    void leave() override;
    void stopCamera() override;
    void setStatus(const QString &text) override;
    QString status() const override;
    QString lastCapturePath() const override { return m_lastCapturePath; }
    void handOverPhoto() override;
    void photoSaved(const QString &path) override;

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
