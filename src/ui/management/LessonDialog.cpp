/*
 * Runs the lesson editor with an optional picture recognition path: a stacked widget switches
 * between the lesson form, the image queue, a source page (camera, files, drag and drop) and a
 * camera page created on first use. Two ThumbnailLoaders decode pictures into m_entries, which
 * holds at most kMaxOcrImages, and the queue goes to the OCR service in order. Its asynchronous
 * result fills the form directly or, when the form already has content, waits in m_pending until
 * the user chooses overwrite, fill blanks or cancel. Camera photos are queued as temporary files
 * that the dialog deletes.
 */
#include "LessonDialog.h"

#include "ai/ILessonOcrService.h"
#include "ui/MessageBoxes.h"
#include "ui/management/CameraAccess.h"
#include "ui/management/EditParts.h"
#include "ui/management/ICameraPage.h"
#include "ui/management/LessonForm.h"
#include "ui/management/OcrImagePage.h"
#include "ui/management/ThumbnailLoader.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace bw {

namespace {

const QString kOcrHeader = QStringLiteral("图片识别");
const QString kAutoModel = QStringLiteral("识图模型：自动选择（免费优先）");

// Every source page button is at least 220 pixels wide.
QPushButton *sourceButton(const QString &text, ButtonRole role, const char *objectName,
                          QWidget *parent)
{
    QPushButton *button = namedButton(text, role, objectName, parent);
    button->setMinimumWidth(220);
    return button;
}

// Keeps only URLs that name existing local regular files, in drop order; folders, remote URLs and
// missing files are skipped, and a null or URL-free mime gives an empty list.
QStringList localFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

LessonDialog::LessonDialog(ILessonOcrService *ocr, const Lesson *lesson, QWidget *parent)
    : QDialog(parent)
    , m_ocr(ocr)
    , m_lessonId(lesson ? lesson->id : QString())
{
    setWindowTitle(lesson ? QStringLiteral("修改课文") : QStringLiteral("新增课文"));
    m_header = dialogHeader(windowTitle(), this);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("lessonDialogPages"));
    m_form = new LessonForm(lesson ? *lesson : Lesson(), m_pages);
    m_imagePage = new OcrImagePage(m_pages);
    m_sourcePage = buildSourcePage();
    // The form is added first, so it is the current page when the dialog opens.
    m_pages->addWidget(m_form);
    m_pages->addWidget(m_imagePage);
    m_pages->addWidget(m_sourcePage);
    m_buttons = okCancelBox(this);
    m_buttons->setObjectName(QStringLiteral("lessonDialogButtons"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_buttons);

    m_elapsedTimer = new QTimer(this);
    m_elapsedTimer->setInterval(1000);
    connect(m_elapsedTimer, &QTimer::timeout, this, &LessonDialog::updateElapsed);

    // Each loader's finished signal is rewired for every request, so a file batch and a camera
    // photo can be decoded side by side without one taking the other's result.
    m_fileLoader = new ThumbnailLoader(this);
    m_photoLoader = new ThumbnailLoader(this);
    connect(m_fileLoader, &ThumbnailLoader::progress, this, [this](int done, int total) {
        m_imagePage->setLoadingProgress(done, total);
        m_imagePage->setStatus(QStringLiteral("正在读取图片 %1/%2…").arg(done).arg(total));
    });

    // Goes straight to the queue if images are already queued, otherwise to the source page to
    // pick some.
    connect(m_form->recognizeButton(), &QPushButton::clicked, this, [this] {
        if (m_entries.isEmpty())
            showSourcePage();
        else
            showImagePage();
    });
    // Without an OCR service the recognize button is hidden and drops are refused.
    m_form->recognizeButton()->setVisible(m_ocr != nullptr);
    connectImagePage();
    setAcceptDrops(m_ocr != nullptr);
    resize(sizeHint());
}

LessonDialog::~LessonDialog()
{
    if (m_ocr)
        m_ocr->cancel();
    // Deleted in the destructor body because the page borrows m_systemCamera's access; members are
    // destroyed before QWidget deletes the remaining children, which would leave the page with a
    // dead access.
    delete m_cameraPage; // stops the camera and deletes its unused photos
    m_cameraPage = nullptr;
    // Only camera photos are queued as temporary, so files picked from disk are never removed.
    for (const OcrImageEntry &entry : std::as_const(m_entries)) {
        if (entry.temporary)
            QFile::remove(entry.source.path);
    }
}

QWidget *LessonDialog::buildSourcePage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("lessonOcrSourcePage"));
    auto *title = new QLabel(QStringLiteral("请选择图片来源"), page);
    title->setStyleSheet(QStringLiteral("font-size:18px; font-weight:600;"));
    // Kept as a member because showSourcePage hides it when no camera device is reported.
    m_sourceCameraButton =
        sourceButton(QStringLiteral("拍照"), ButtonRole::Primary, "ocrSourceCameraButton", page);
    auto *gallery =
        sourceButton(QStringLiteral("从文件选择"), ButtonRole::Primary, "ocrSourceGalleryButton", page);
    auto *back = sourceButton(QStringLiteral("返回"), ButtonRole::Secondary, "ocrSourceCancelButton", page);

    // The free space below the buttons shows where pictures can be dropped.
    const Card dropZone = makeCard(page);
    dropZone.frame->setObjectName(QStringLiteral("ocrSourceDropZone"));
    QLabel *dropHint = makeMetaLabel(
        QStringLiteral("也可以把课本页面的图片文件拖到这里\n"
                       "支持 PNG、JPG、BMP、WebP，一次最多 %1 张，按添加顺序合并识别")
            .arg(kMaxOcrImages),
        dropZone.frame);
    dropHint->setAlignment(Qt::AlignCenter);
    dropZone.layout->addWidget(dropHint);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addSpacing(6);
    for (QPushButton *b : {m_sourceCameraButton, gallery, back})
        layout->addWidget(b, 0, Qt::AlignLeft);
    layout->addSpacing(6);
    layout->addWidget(dropZone.frame, 1);

    connect(m_sourceCameraButton, &QPushButton::clicked, this, &LessonDialog::showCameraPage);
    connect(gallery, &QPushButton::clicked, this, &LessonDialog::pickImageFiles);
    connect(back, &QPushButton::clicked, this, &LessonDialog::leaveSourcePage);
    return page;
}

void LessonDialog::connectImagePage()
{
    connect(m_imagePage, &OcrImagePage::addRequested, this, &LessonDialog::showSourcePage);
    connect(m_imagePage, &OcrImagePage::removeRequested, this, &LessonDialog::removeSelectedImage);
    connect(m_imagePage, &OcrImagePage::startRequested, this, &LessonDialog::startRecognition);
    connect(m_imagePage, &OcrImagePage::backRequested, this, &LessonDialog::showFormPage);
    connect(m_imagePage, &OcrImagePage::cancelRequested, this, &LessonDialog::cancelRecognition);
    // Both answers apply the held draft through applyPending and differ only in the overwrite flag
    // passed on to the form.
    connect(m_imagePage, &OcrImagePage::overwriteRequested, this, [this] { applyPending(true); });
    connect(m_imagePage, &OcrImagePage::fillBlanksRequested, this, [this] { applyPending(false); });
    // Cancel discards the held draft and returns to the form without changing it.
    connect(m_imagePage, &OcrImagePage::applyCancelRequested, this, [this] {
        m_form->setStatus(QStringLiteral("已取消应用识别结果"));
        dropPending();
        showFormPage();
    });
}

QSize LessonDialog::sizeHint() const
{
    // The dialog opens at least 680 by 660, or larger if the pages ask for more.
    return QDialog::sizeHint().expandedTo(QSize(680, 660));
}

Lesson LessonDialog::lesson() const
{
    return m_form->lesson(m_lessonId);
}

void LessonDialog::setCameraAccess(ICameraAccess *access)
{
    // Passing null falls back to the platform access, which stays null until cameraAccess() first
    // creates it.
    m_cameraAccess = access ? access : m_systemCamera.get();
}

void LessonDialog::setCameraModuleLocations(const QStringList &locations)
{
    m_cameraModule.setLocations(locations);
}

// The given access, else the platform's from the camera module; null when
// the module cannot be loaded.
ICameraAccess *LessonDialog::cameraAccess()
{
    // The platform access is created once; if the module fails to load it stays null, and the next
    // call tries again because CameraModule::load retries after a failure.
    if (!m_cameraAccess) {
        m_systemCamera = m_cameraModule.createSystemAccess();
        m_cameraAccess = m_systemCamera.get();
    }
    return m_cameraAccess;
}

void LessonDialog::accept()
{
    if (m_form->trimmedName().isEmpty()) {
        // The form is shown before the warning so the focus lands on the name field; a name of
        // only spaces counts as empty.
        showFormPage();
        showWarning(this, QStringLiteral("提示"), QStringLiteral("课文名称不能为空"));
        m_form->focusName();
        return;
    }
    // A recognition still running is cancelled before the dialog closes.
    if (m_ocr)
        m_ocr->cancel();
    QDialog::accept();
}

void LessonDialog::reject()
{
    if (m_ocr)
        m_ocr->cancel();
    m_elapsedTimer->stop();
    QDialog::reject();
}

// ---- pages -----------------------------------------------------------------

void LessonDialog::showFormPage()
{
    // Returning to the form stops everything the recognition pages started (OCR, the elapsed
    // timer, both thumbnail loads and any held draft), but the queued images stay.
    if (m_ocr)
        m_ocr->cancel();
    m_elapsedTimer->stop();
    m_fileLoader->cancel();
    m_photoLoader->cancel();
    m_imagePage->setLoading(false);
    dropPending();
    m_pages->setCurrentWidget(m_form);
    m_header->setText(windowTitle());
    // Ok and Cancel appear only on the form; showOcrPage hides them.
    m_buttons->show();
    setBusy(false);
}

void LessonDialog::showImagePage()
{
    dropPending();
    showOcrPage(m_imagePage, kOcrHeader);
    setBusy(false);
}

void LessonDialog::showSourcePage()
{
    // Without an OCR service the source page is never shown.
    if (!m_ocr)
        return;
    // Without the camera module nobody can tell whether a camera is
    // attached: "拍照" stays, and pressing it says what is missing.
    ICameraAccess *access = cameraAccess();
    m_sourceCameraButton->setVisible(!access || access->hasCameraDevice());
    showOcrPage(m_sourcePage, kOcrHeader);
    dropPending();
}

void LessonDialog::leaveSourcePage()
{
    // Back from the source page goes to the queue if anything is queued, else to the form.
    if (m_entries.isEmpty())
        showFormPage();
    else
        showImagePage();
}

void LessonDialog::showCameraPage()
{
    // Created on the first "拍照", so the camera library is loaded only when a photo is wanted;
    // after a failed creation m_cameraPage stays null and the next press tries again.
    if (!m_cameraPage && !createCameraPage())
        return;
    showOcrPage(m_cameraPage, QStringLiteral("拍照"));
    m_cameraPage->enter();
}

// On failure the dialog stays where it is (the source page), where the
// files remain available.
bool LessonDialog::createCameraPage()
{
    ICameraAccess *access = cameraAccess();
    // With no access the module is not asked for a page, but the warning quotes the module's error
    // either way.
    m_cameraPage = access ? m_cameraModule.createPage(access, m_pages) : nullptr;
    if (!m_cameraPage) {
        showWarning(this, QStringLiteral("相机不可用"),
                    QStringLiteral("无法加载相机组件：%1").arg(m_cameraModule.errorString()));
        return false;
    }
    m_pages->addWidget(m_cameraPage);
    // The camera's "返回" leads back to the form, not to the source page.
    m_cameraPage->setBackHandler([this] { showFormPage(); });
    m_cameraPage->setUseHandler([this](const QString &path) { useCameraPhoto(path); });
    return true;
}

void LessonDialog::showOcrPage(QWidget *page, const QString &header)
{
    m_pages->setCurrentWidget(page);
    m_header->setText(header);
    m_buttons->hide();
}

// Escape on the recognition pages steps back like their "返回" instead of
// throwing the whole lesson away; on the form it cancels the dialog.
void LessonDialog::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Escape on a page other than the form is handled here; with modifiers or on the
    // form, QDialog handles the key and rejects the dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
        && m_pages->currentWidget() != m_form) {
        goBackFromCurrentPage();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LessonDialog::goBackFromCurrentPage()
{
    QWidget *page = m_pages->currentWidget();
    if (page == m_imagePage) {
        // While recognition runs, Escape cancels it but stays on the image page.
        if (m_busy)
            cancelRecognition();
        else
            showFormPage();
    } else if (page == m_sourcePage) {
        leaveSourcePage();
    } else if (page == m_cameraPage) {
        // leave() deletes the unapproved photo and then calls the back handler, which shows the
        // form.
        m_cameraPage->leave();
    }
}

// ---- the image queue -------------------------------------------------------

bool LessonDialog::acceptsImageDrops() const
{
    QWidget *page = m_pages->currentWidget();
    // Drops are taken only on the queue and source pages, while no recognition runs and no file
    // batch is being decoded, because addImageFiles would ignore them then.
    return m_ocr && !m_busy && !m_fileLoader->isRunning()
           && (page == m_imagePage || page == m_sourcePage);
}

void LessonDialog::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsImageDrops() && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void LessonDialog::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    // Checked again at drop time, since recognition or a file load may have started after the drag
    // entered.
    if (!acceptsImageDrops() || files.isEmpty())
        return;
    event->acceptProposedAction();
    // The drop must be answered before any message box opens.
    QTimer::singleShot(0, this, [this, files] { addImageFiles(files); });
}

void LessonDialog::pickImageFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("选择图片"), QString(),
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.webp)"));
    // Cancelling the file dialog leaves the source page the same way its "返回" does.
    if (files.isEmpty()) {
        leaveSourcePage();
        return;
    }
    addImageFiles(files);
}

void LessonDialog::addImageFiles(const QStringList &paths)
{
    // A request made while a file batch is loading is ignored, not queued.
    if (paths.isEmpty() || !m_ocr || m_fileLoader->isRunning())
        return;
    // The free room in the queue: with three images queued under a limit of five it is 2, and the
    // loader is told to stop after that many files.
    const int capacity = kMaxOcrImages - int(m_entries.size());
    if (capacity <= 0) {
        showWarning(this, QStringLiteral("图片数量"),
                    QStringLiteral("一次最多识别 %1 张图片").arg(kMaxOcrImages));
        return;
    }
    showImagePage();
    m_imagePage->setLoading(true);
    m_imagePage->setStatus(QStringLiteral("正在读取图片 0/%1…").arg(paths.size()));
    // Drops the previous batch's finished connection so that only this batch's paths are paired
    // with the results.
    disconnect(m_fileLoader, &ThumbnailLoader::finished, this, nullptr);
    connect(m_fileLoader, &ThumbnailLoader::finished, this,
            [this, paths](const QList<ThumbnailResult> &results) { onFilesLoaded(paths, results); });
    m_fileLoader->load(paths, capacity);
}

void LessonDialog::onFilesLoaded(const QStringList &picked, const QList<ThumbnailResult> &results)
{
    m_imagePage->setLoading(false);
    QStringList unreadable;
    int added = 0;
    for (const ThumbnailResult &result : results) {
        const QString name = QFileInfo(result.path).fileName();
        // A null thumbnail means the file could not be decoded; its name is kept for the warning
        // and the file is not queued.
        if (result.thumbnail.isNull()) {
            unreadable.append(name);
            continue;
        }
        // Files are queued by path with an empty image and their file name, and marked not
        // temporary so the dialog never deletes them.
        m_entries.append({LessonOcrSource{result.path, QImage(), name}, result.thumbnail, false});
        ++added;
    }
    refreshThumbnails();

    // The loader stops early only when the queue is full and files remain.
    if (results.size() < picked.size()) {
        showWarning(this, QStringLiteral("图片数量"),
                    QStringLiteral("一次最多识别 %1 张图片").arg(kMaxOcrImages));
    }
    // Picking two unreadable files into an empty queue, for example, adds nothing, returns to the
    // source page and then warns with both names.
    if (added > 0) {
        showImagePage();
        m_imagePage->setStatus(QStringLiteral("已添加 %1 张图片，最多 %2 张")
                                   .arg(m_entries.size())
                                   .arg(kMaxOcrImages));
    } else if (m_entries.isEmpty()) {
        showSourcePage();
    } else {
        m_imagePage->setStatus(QString());
    }
    if (!unreadable.isEmpty()) {
        showWarning(this, QStringLiteral("无法读取图片"),
                    QStringLiteral("以下文件不是可识别的图片：\n%1")
                        .arg(unreadable.join(QLatin1Char('\n'))));
    }
}

void LessonDialog::removeSelectedImage()
{
    const int row = m_imagePage->currentRow();
    // No selection (row -1) or a row past the end gives a hint instead of a removal.
    if (row < 0 || row >= m_entries.size()) {
        m_imagePage->setStatus(QStringLiteral("请先选中要移除的图片"));
        return;
    }
    const OcrImageEntry removed = m_entries.takeAt(row);
    if (removed.temporary)
        QFile::remove(removed.source.path);
    refreshThumbnails();
    m_imagePage->setStatus(QStringLiteral("已移除图片，剩余 %1 张").arg(m_entries.size()));
    // Removing the last image returns to the form.
    if (m_entries.isEmpty())
        showFormPage();
}

void LessonDialog::useCameraPhoto(const QString &path)
{
    // With the queue full the photo stays unapproved on the camera page, and the status says why.
    if (m_entries.size() >= kMaxOcrImages) {
        m_cameraPage->setStatus(QStringLiteral("一次最多识别 %1 张图片").arg(kMaxOcrImages));
        return;
    }
    m_cameraPage->setStatus(QStringLiteral("正在读取照片…"));
    disconnect(m_photoLoader, &ThumbnailLoader::finished, this, nullptr);
    connect(m_photoLoader, &ThumbnailLoader::finished, this,
            [this, path](const QList<ThumbnailResult> &results) { onPhotoLoaded(path, results); });
    // Asks for one thumbnail, that of the single photo.
    m_photoLoader->load({path}, 1);
}

void LessonDialog::onPhotoLoaded(const QString &path, const QList<ThumbnailResult> &results)
{
    // A retake or "返回" in the meantime makes this photo stale.
    if (!m_cameraPage || m_cameraPage->lastCapturePath() != path)
        return;
    // An empty result or a null thumbnail means the photo could not be decoded; it stays on the
    // camera page so it can be retaken.
    if (results.isEmpty() || results.first().thumbnail.isNull()) {
        m_cameraPage->setStatus(QStringLiteral("照片读取失败，请重拍"));
        return;
    }
    // Handing over before queueing moves the file from the page to the dialog: the entry is
    // temporary, so the dialog deletes the file when it is removed from the queue or the dialog is
    // destroyed.
    m_cameraPage->handOverPhoto();
    m_entries.append({LessonOcrSource{path, QImage(), QStringLiteral("拍照")},
                      results.first().thumbnail, true});
    refreshThumbnails();
    showImagePage();
    m_imagePage->setStatus(QStringLiteral("已添加照片，最多 %1 张").arg(kMaxOcrImages));
}

void LessonDialog::refreshThumbnails()
{
    m_imagePage->setEntries(m_entries);
}

// ---- recognition -----------------------------------------------------------

void LessonDialog::startRecognition()
{
    if (!m_ocr) {
        m_imagePage->setStatus(QStringLiteral("识别服务不可用"));
        return;
    }
    if (m_entries.isEmpty()) {
        m_imagePage->setStatus(QStringLiteral("请先添加图片"));
        return;
    }
    dropPending();
    // The sources keep the queue's order, which is the order the drop hint promises for merging.
    QList<LessonOcrSource> sources;
    for (const OcrImageEntry &entry : std::as_const(m_entries))
        sources.append(entry.source);
    setBusy(true);
    m_imagePage->setStatus(QStringLiteral("正在识别… 已用时 0 秒"));
    m_imagePage->setModelLabel(kAutoModel);
    m_elapsedTimer->start();

    // The callback may run after the dialog is gone; the QPointer then turns it into a no-op.
    QPointer<LessonDialog> self(this);
    m_ocr->recognize(sources, [self](Result<LessonOcrDraft> result) {
        if (self)
            self->onRecognized(std::move(result));
    });
}

void LessonDialog::onRecognized(Result<LessonOcrDraft> result)
{
    m_elapsedTimer->stop();
    setBusy(false);
    if (!result.ok) {
        m_imagePage->setStatus(QStringLiteral("识别失败：%1").arg(result.error.message));
        showWarning(this, QStringLiteral("识别失败"), result.error.message);
        return;
    }
    m_imagePage->setModelLabel(QStringLiteral("识图模型：%1").arg(m_ocr->lastModelLabel()));
    // Recognition never overwrites typed content without asking: the draft is held and the apply
    // row shown, while an empty form receives the draft with overwrite on.
    if (m_form->hasContent()) {
        m_pending = result.value;
        m_imagePage->setApplyRowVisible(true);
        m_imagePage->setStatus(
            QStringLiteral("识别完成：表单已有内容，请选择覆盖、仅填空白或取消"));
        return;
    }
    applyDraft(result.value, true);
}

void LessonDialog::cancelRecognition()
{
    if (m_ocr)
        m_ocr->cancel();
    m_elapsedTimer->stop();
    setBusy(false);
    m_imagePage->setStatus(QStringLiteral("已取消识别"));
}

void LessonDialog::setBusy(bool busy)
{
    m_busy = busy;
    // The start time is set only when turning busy, so updateElapsed counts from the start of
    // recognition; 2500 ms later it shows 2 seconds, because of integer division.
    if (busy)
        m_busyStart = QDateTime::currentMSecsSinceEpoch();
    m_imagePage->setBusy(busy);
}

void LessonDialog::updateElapsed()
{
    const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - m_busyStart) / 1000;
    m_imagePage->setStatus(QStringLiteral("正在识别… 已用时 %1 秒").arg(seconds));
}

void LessonDialog::applyPending(bool overwrite)
{
    // Without a held draft, because it was already applied or dropped, the apply buttons do
    // nothing.
    if (!m_pending)
        return;
    applyDraft(*m_pending, overwrite);
}

void LessonDialog::applyDraft(const LessonOcrDraft &draft, bool overwrite)
{
    m_form->applyDraft(draft, overwrite);
    m_form->setStatus(LessonForm::resultSummary(draft));
    // showFormPage also drops the held draft, so each draft is applied at most once.
    showFormPage();
}

void LessonDialog::dropPending()
{
    m_pending.reset();
    m_imagePage->setApplyRowVisible(false);
}

} // namespace bw
