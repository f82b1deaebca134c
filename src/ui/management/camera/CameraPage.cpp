/*
 * Takes textbook photos with the system camera. enter checks for a device and permission before
 * startCamera wires a camera, a capture session and an image capture to the video widget. capture
 * saves a JPEG to the temp directory; photoSaved decodes it on a worker thread and showPhoto swaps
 * the preview to the still. m_capturedPaths lists the photo files this page still owns and deletes
 * in its destructor. use offers the last one through requestUse, and handOverPhoto then gives up
 * ownership. m_photoLoads numbers decodes so that only the latest one is shown.
 */
#include "CameraPage.h"

#include "ui/management/CameraAccess.h"
#include "ui/management/EditParts.h"

#include <QCamera>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QImageReader>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace bw {

namespace {

const QString kAimHint = QStringLiteral("对准课本页面后点击拍照");

// Camera photos are large; they are decoded off the GUI thread, upright and
// no bigger than the preview needs.
QImage decodePhoto(const QString &path, QSize bound)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The photo is only ever shrunk: a 4000×3000 photo against a 1600×1200 bound reads as
    // 1600×1200, while a smaller one keeps its own size.
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

CameraPage::CameraPage(ICameraAccess *access, QWidget *parent)
    : ICameraPage(parent)
    , m_access(access)
{
    setObjectName(QStringLiteral("ocrCameraPage"));
    m_status = namedMetaLabel("ocrCameraStatus", this);
    m_status->setText(QStringLiteral("正在准备相机…"));

    m_preview = new QStackedWidget(this);
    m_preview->setObjectName(QStringLiteral("ocrCameraPreview"));
    m_video = new QVideoWidget(m_preview);
    m_video->setMinimumHeight(260);
    m_video->setStyleSheet(QStringLiteral("background: black;"));
    m_photo = new QLabel(m_preview);
    m_photo->setObjectName(QStringLiteral("ocrCapturedPreview"));
    m_photo->setAlignment(Qt::AlignCenter);
    m_photo->setTextFormat(Qt::PlainText);
    m_photo->setWordWrap(true);
    m_photo->setMinimumHeight(260);
    // The photo is fitted to the label, never the label to the photo.
    m_photo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_photo->setStyleSheet(QStringLiteral("background: black; color: white;"));
    m_preview->addWidget(m_video);
    m_preview->addWidget(m_photo);

    m_back = namedButton(QStringLiteral("返回"), ButtonRole::Secondary, "ocrCameraBackButton", this);
    m_retake = namedButton(QStringLiteral("重拍"), ButtonRole::Secondary, "ocrCameraRetakeButton", this);
    m_capture = namedButton(QStringLiteral("拍照"), ButtonRole::Primary, "ocrCameraCaptureButton", this);
    m_use = namedButton(QStringLiteral("使用这张"), ButtonRole::Primary, "ocrCameraUseButton", this);
    m_retake->hide();
    m_use->hide();
    auto *row = new QHBoxLayout;
    row->addWidget(m_back);
    row->addWidget(m_retake);
    row->addStretch();
    row->addWidget(m_capture);
    row->addWidget(m_use);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status);
    layout->addWidget(m_preview, 1);
    layout->addLayout(row);

    connect(m_back, &QPushButton::clicked, this, &CameraPage::leave);
    connect(m_retake, &QPushButton::clicked, this, &CameraPage::retake);
    connect(m_capture, &QPushButton::clicked, this, &CameraPage::capture);
    connect(m_use, &QPushButton::clicked, this, &CameraPage::use);
}

CameraPage::~CameraPage()
{
    stopCamera();
    // Every photo not handed over is deleted together with the page.
    for (const QString &path : std::as_const(m_capturedPaths))
        QFile::remove(path);
}

void CameraPage::setStatus(const QString &text)
{
    m_status->setText(text);
}

QString CameraPage::status() const
{
    return m_status->text();
}

void CameraPage::enter()
{
    // Re-entering forgets the last photo's path; its file stays in m_capturedPaths until
    // destruction.
    m_lastCapturePath.clear();
    showLivePicture();
    // Capture stays disabled until the camera reports itself active.
    m_capture->setEnabled(false);

    if (!m_access->hasCameraDevice()) {
        showUnavailable(QStringLiteral("未检测到可用摄像头，请改用图库选择"));
        return;
    }
    switch (m_access->permission()) {
    case ICameraAccess::Permission::Denied:
        showUnavailable(QStringLiteral("相机权限被拒绝，请在系统设置中开启"));
        return;
    case ICameraAccess::Permission::Granted:
        startCamera();
        return;
    case ICameraAccess::Permission::Undetermined:
        setStatus(QStringLiteral("正在申请相机权限…"));
        // The answer may come after the page is gone; the guarded pointer turns such a late reply
        // into a no-op.
        m_access->requestPermission([self = QPointer<CameraPage>(this)](auto answer) {
            if (!self)
                return;
            if (answer == ICameraAccess::Permission::Granted)
                self->startCamera();
            else
                self->showUnavailable(QStringLiteral("相机权限被拒绝，请改用图库选择"));
        });
        return;
    }
}

void CameraPage::startCamera()
{
    // A second enter keeps the running camera instead of building another.
    if (m_camera)
        return;
    setStatus(QStringLiteral("正在启动相机…"));
    m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
    m_session = new QMediaCaptureSession(this);
    m_imageCapture = new QImageCapture(this);
    m_session->setCamera(m_camera);
    m_session->setImageCapture(m_imageCapture);
    m_session->setVideoOutput(m_video);

    connect(m_camera, &QCamera::activeChanged, this, [this](bool active) {
        if (!active)
            return;
        setStatus(kAimHint);
        m_capture->setEnabled(true);
    });
    connect(m_camera, &QCamera::errorOccurred, this,
            [this](QCamera::Error, const QString &message) {
                showUnavailable(QStringLiteral("相机不可用：%1").arg(message));
                m_capture->setEnabled(false);
            });
    connect(m_imageCapture, &QImageCapture::imageSaved, this,
            [this](int, const QString &fileName) { photoSaved(fileName); });
    connect(m_imageCapture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString &message) {
                setStatus(QStringLiteral("拍照失败：%1").arg(message));
                // After a failed capture the button is enabled again so the user can retry.
                m_capture->setEnabled(true);
            });
    m_camera->start();
}

void CameraPage::stopCamera()
{
    if (m_camera)
        m_camera->stop();
    for (QObject *object : std::initializer_list<QObject *>{m_camera, m_session, m_imageCapture}) {
        if (object)
            object->deleteLater();
    }
    // Clearing the pointers lets the next startCamera build fresh objects and makes a second stop
    // a no-op.
    m_camera = nullptr;
    m_session = nullptr;
    m_imageCapture = nullptr;
}

void CameraPage::capture()
{
    if (!m_imageCapture || !m_imageCapture->isReadyForCapture()) {
        setStatus(QStringLiteral("相机尚未就绪，请稍候"));
        return;
    }
    // A fresh UUID per shot keeps captures from overwriting each other in the shared temp
    // directory.
    const QString name = QStringLiteral("brushwise_capture_%1.jpg")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_capture->setEnabled(false);
    setStatus(QStringLiteral("正在拍照…"));
    m_imageCapture->captureToFile(QDir(QDir::tempPath()).filePath(name));
}

void CameraPage::photoSaved(const QString &path)
{
    m_lastCapturePath = path;
    if (!m_capturedPaths.contains(path))
        m_capturedPaths.append(path);
    // Each decode gets a number. Retaking or leaving bumps the counter, so a decode still running
    // for an older shot is dropped on arrival instead of replacing the live picture.
    const int load = ++m_photoLoads;
    // The bound is the label's size in device pixels, raised to at least 1600×1200.
    const QSize bound = m_photo->size() * m_photo->devicePixelRatio();
    // Large enough to stay sharp when the dialog is enlarged afterwards.
    QtConcurrent::run(decodePhoto, path, bound.expandedTo(QSize(1600, 1200)))
        .then(this, [this, load, path](const QImage &photo) {
            if (load == m_photoLoads && path == m_lastCapturePath)
                showPhoto(photo);
        });
}

void CameraPage::showPhoto(const QImage &photo)
{
    if (photo.isNull()) {
        setStatus(QStringLiteral("拍照文件读取失败，请重试"));
        m_capture->setEnabled(true);
        return;
    }
    m_shownPhoto = photo;
    fitPhotoToPreview();
    m_preview->setCurrentWidget(m_photo);
    m_capture->hide();
    m_retake->show();
    m_use->show();
    setStatus(QStringLiteral("已拍照，可以重拍或使用这张"));
}

void CameraPage::fitPhotoToPreview()
{
    if (m_shownPhoto.isNull())
        return;
    const qreal ratio = m_photo->devicePixelRatio();
    // The photo is scaled to device pixels and then tagged with the ratio, so it is sharp yet laid
    // out at logical size: a 400×300 label at ratio 2 gets an 800×600 pixmap.
    QPixmap pixmap = QPixmap::fromImage(m_shownPhoto)
                         .scaled(m_photo->size() * ratio, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    m_photo->setPixmap(pixmap);
}

void CameraPage::resizeEvent(QResizeEvent *event)
{
    ICameraPage::resizeEvent(event);
    fitPhotoToPreview();
}

// The reason also stands in the preview, where the user looks, instead of an
// empty black picture.
void CameraPage::showUnavailable(const QString &reason)
{
    setStatus(reason);
    // Clearing the stored photo keeps a later resize from painting a picture over the reason text.
    m_shownPhoto = QImage();
    m_photo->setText(reason);
    m_preview->setCurrentWidget(m_photo);
}

void CameraPage::showLivePicture()
{
    m_preview->setCurrentWidget(m_video);
    m_shownPhoto = QImage();
    m_photo->clear();
    m_retake->hide();
    m_use->hide();
    m_capture->show();
}

void CameraPage::discardLastPhoto()
{
    // Bumping the counter also drops a decode that is still pending.
    ++m_photoLoads;
    if (!m_lastCapturePath.isEmpty()) {
        QFile::remove(m_lastCapturePath);
        m_capturedPaths.removeAll(m_lastCapturePath);
    }
    m_lastCapturePath.clear();
}

void CameraPage::retake()
{
    discardLastPhoto();
    showLivePicture();
    // Without a running camera, for example when permission was refused, capture stays disabled.
    m_capture->setEnabled(m_camera != nullptr);
    setStatus(kAimHint);
}

void CameraPage::use()
{
    if (m_lastCapturePath.isEmpty() || !QFile::exists(m_lastCapturePath)) {
        setStatus(QStringLiteral("没有可用的照片"));
        return;
    }
    // The file stays owned here until the dialog calls handOverPhoto; if it never does, the
    // destructor deletes it.
    requestUse(m_lastCapturePath);
}

void CameraPage::handOverPhoto()
{
    // Once handed over, the file leaves the owned list, so neither the destructor nor a later
    // retake deletes it.
    m_capturedPaths.removeAll(m_lastCapturePath);
    m_lastCapturePath.clear();
    stopCamera();
}

void CameraPage::leave()
{
    // An unused photo is deleted and the camera stopped before the dialog is asked to go back.
    discardLastPhoto();
    stopCamera();
    requestBack();
}

} // namespace bw
