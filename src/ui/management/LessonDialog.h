#pragma once

#include "ai/LessonOcrDraft.h"
#include "core/Result.h"
#include "core/Textbook.h"
#include "ui/management/CameraModule.h"
#include "ui/management/OcrImageEntry.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace bw {

class ICameraAccess;
class ICameraPage;
class ILessonOcrService;
class LessonForm;
class OcrImagePage;
class ThumbnailLoader;
struct ThumbnailResult;

// Creates or edits one lesson. Besides typing, the form can be filled from
// up to four pictures of the textbook page (files or camera photos) read by
// the AI recognition service; that flow lives on further pages of the same
// dialog: the image page (the queue), the source page (camera or files) and
// the camera page.
class LessonDialog : public QDialog {
    Q_OBJECT

public:
    // ocr may be null (no recognition); lesson is null for a new lesson.
    LessonDialog(ILessonOcrService *ocr, const Lesson *lesson, QWidget *parent);
    ~LessonDialog() override;

    Lesson lesson() const;

    // Replaces the platform's camera devices and permission (not owned;
    // must outlive the dialog).
    void setCameraAccess(ICameraAccess *access);
    // Where the camera component is looked for instead of beside the
    // program (tests).
    void setCameraModuleLocations(const QStringList &locations);
    // Queues picture files as if the user had picked them.
    void addImageFiles(const QStringList &paths);

    void accept() override;
    void reject() override;
    // Room for the text fields and four previews side by side; the dialog
    // opens at this size when it is fitted to its contents.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *buildSourcePage();
    void connectImagePage();

    void showFormPage();
    void showImagePage();
    void showSourcePage();
    void leaveSourcePage();
    void showCameraPage();
    bool createCameraPage();
    ICameraAccess *cameraAccess();
    void showOcrPage(QWidget *page, const QString &header);
    void goBackFromCurrentPage();

    void pickImageFiles();
    void onFilesLoaded(const QStringList &picked, const QList<ThumbnailResult> &results);
    void removeSelectedImage();
    void useCameraPhoto(const QString &path);
    void onPhotoLoaded(const QString &path, const QList<ThumbnailResult> &results);
    void refreshThumbnails();

    void startRecognition();
    void cancelRecognition();
    void onRecognized(Result<LessonOcrDraft> result);
    void setBusy(bool busy);
    void updateElapsed();
    void applyPending(bool overwrite);
    void applyDraft(const LessonOcrDraft &draft, bool overwrite);
    void dropPending();
    bool acceptsImageDrops() const;

    ILessonOcrService *m_ocr;
    QString m_lessonId;
    CameraModule m_cameraModule;
    std::unique_ptr<ICameraAccess> m_systemCamera; // made by the camera module when needed
    ICameraAccess *m_cameraAccess = nullptr;

    QLabel *m_header;
    QStackedWidget *m_pages;
    QDialogButtonBox *m_buttons;
    LessonForm *m_form;
    OcrImagePage *m_imagePage;
    QWidget *m_sourcePage;
    QPushButton *m_sourceCameraButton = nullptr;
    ICameraPage *m_cameraPage = nullptr;
    QTimer *m_elapsedTimer;
    ThumbnailLoader *m_fileLoader;
    ThumbnailLoader *m_photoLoader;

    QList<OcrImageEntry> m_entries;
    std::optional<LessonOcrDraft> m_pending;
    qint64 m_busyStart = 0;
    bool m_busy = false;
};

} // namespace bw
