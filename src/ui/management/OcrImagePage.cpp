/*
 * Builds the lesson dialog's image page: a single-row strip of thumbnails, add and remove buttons,
 * a status line, a shared progress bar, a hidden apply row, and a bottom row with back, cancel and
 * start. Each button is forwarded as a signal and nothing more, and the dialog pushes state back
 * in through setEntries, setBusy, setLoading and the other setters. The flags m_busy and m_loading
 * both feed updateEnabled, the one place that enables or disables controls. The progress bar runs
 * endlessly while recognition is busy and counts pictures while they are loading.
 */
#include "OcrImagePage.h"

#include "ui/management/EditParts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

OcrImagePage::OcrImagePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lessonOcrPage"));
    m_modelLabel = namedMetaLabel("lessonOcrModelLabel", this);
    m_modelLabel->setText(QStringLiteral("识图模型：自动选择（免费优先）"));

    m_thumbnails = new QListWidget(this);
    m_thumbnails->setObjectName(QStringLiteral("lessonOcrThumbnails"));
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setIconSize(QSize(96, 96));
    m_thumbnails->setResizeMode(QListView::Adjust);
    m_thumbnails->setMovement(QListView::Static);
    // With wrapping off and a left-to-right flow, all thumbnails stay on one row and overflow
    // scrolls sideways, which is why the vertical scroll bar is turned off and the height is
    // fixed.
    m_thumbnails->setWrapping(false);
    m_thumbnails->setFlow(QListView::LeftToRight);
    m_thumbnails->setSpacing(8);
    m_thumbnails->setFixedHeight(140);
    m_thumbnails->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_thumbnails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumbnails->setTextElideMode(Qt::ElideMiddle);
    // Long file names are shortened in the middle instead of widening the
    // cell; four cells fit the dialog without a scroll bar.
    m_thumbnails->setGridSize(QSize(128, 126));

    m_add = namedButton(QStringLiteral("继续添加"), ButtonRole::Secondary, "lessonOcrAddButton", this);
    m_remove = namedButton(QStringLiteral("移除选中"), ButtonRole::Secondary, "lessonOcrRemoveButton", this);

    m_status = namedMetaLabel("lessonOcrPageStatus", this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("lessonOcrProgress"));
    m_progress->setTextVisible(false);
    m_progress->hide();
    // The apply row is built here but stays hidden until the dialog calls
    // setApplyRowVisible(true).
    m_applyRow = buildApplyRow();

    m_back = namedButton(QStringLiteral("返回"), ButtonRole::Secondary, "lessonOcrBackButton", this);
    m_cancel = namedButton(QStringLiteral("取消识别"), ButtonRole::Secondary, "lessonOcrCancelButton", this);
    // Cancel is shown only while setBusy(true) holds.
    m_cancel->hide();
    m_start = namedButton(QStringLiteral("开始识别"), ButtonRole::Primary, "lessonOcrStartButton", this);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_back);
    bottomRow->addWidget(m_cancel);
    bottomRow->addStretch();
    bottomRow->addWidget(m_start);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_modelLabel);
    layout->addWidget(new QLabel(QStringLiteral("待识别图片（按顺序合并）"), this));
    layout->addWidget(m_thumbnails);
    layout->addLayout(makeButtonRow({m_add, m_remove}));
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_applyRow);
    layout->addStretch();
    layout->addLayout(bottomRow);

    // The clicks are relayed signal to signal, so the page itself never changes entries or state
    // in reply.
    connect(m_add, &QPushButton::clicked, this, &OcrImagePage::addRequested);
    connect(m_remove, &QPushButton::clicked, this, &OcrImagePage::removeRequested);
    connect(m_start, &QPushButton::clicked, this, &OcrImagePage::startRequested);
    connect(m_back, &QPushButton::clicked, this, &OcrImagePage::backRequested);
    connect(m_cancel, &QPushButton::clicked, this, &OcrImagePage::cancelRequested);
}

QWidget *OcrImagePage::buildApplyRow()
{
    auto *row = new QFrame(this);
    row->setObjectName(QStringLiteral("lessonOcrApplyRow"));
    setRole(row, "card");
    auto *overwrite = namedButton(QStringLiteral("覆盖"), ButtonRole::Primary, "lessonOcrApplyOverwrite", row);
    auto *fillBlanks = namedButton(QStringLiteral("仅填空白"), ButtonRole::Secondary, "lessonOcrApplyEmpty", row);
    auto *cancel = namedButton(QStringLiteral("取消"), ButtonRole::Secondary, "lessonOcrApplyCancel", row);
    overwrite->setToolTip(QStringLiteral("用识别结果替换表单中的内容"));
    fillBlanks->setToolTip(QStringLiteral("只填写表单中还空着的栏目"));
    cancel->setToolTip(QStringLiteral("不使用这次的识别结果"));

    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(12, 10, 12, 12);
    // The question label spans the three button columns, and the stretch on the empty fourth
    // column keeps the buttons packed to the left.
    grid->addWidget(new QLabel(QStringLiteral("表单已有内容，识别结果如何处理？"), row), 0, 0, 1, 3);
    grid->addWidget(overwrite, 1, 0);
    grid->addWidget(fillBlanks, 1, 1);
    grid->addWidget(cancel, 1, 2);
    grid->setColumnStretch(3, 1);
    row->hide();

    connect(overwrite, &QPushButton::clicked, this, &OcrImagePage::overwriteRequested);
    connect(fillBlanks, &QPushButton::clicked, this, &OcrImagePage::fillBlanksRequested);
    connect(cancel, &QPushButton::clicked, this, &OcrImagePage::applyCancelRequested);
    return row;
}

void OcrImagePage::setEntries(const QList<OcrImageEntry> &entries)
{
    // The list is rebuilt from scratch, so item row i is entries[i]; currentRow relies on this to
    // give the dialog an index into its own list.
    m_thumbnails->clear();
    for (const OcrImageEntry &entry : entries) {
        auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(entry.thumbnail)),
                                         entry.source.displayName, m_thumbnails);
        item->setToolTip(entry.source.displayName);
        item->setTextAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    }
    // The newest entry is selected; for an empty list nothing is current and currentRow returns
    // -1.
    if (m_thumbnails->count() > 0)
        m_thumbnails->setCurrentRow(m_thumbnails->count() - 1);
}

int OcrImagePage::currentRow() const
{
    const QListWidgetItem *item = m_thumbnails->currentItem();
    // A current item can outlive its selection: after setBusy(true) clears the selection, the item
    // stays current but unselected, so this returns -1 until the user picks a thumbnail again.
    return item && item->isSelected() ? m_thumbnails->row(item) : -1;
}

void OcrImagePage::setStatus(const QString &text)
{
    m_status->setText(text);
}

QString OcrImagePage::status() const
{
    return m_status->text();
}

void OcrImagePage::setModelLabel(const QString &text)
{
    m_modelLabel->setText(text);
}

void OcrImagePage::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_thumbnails->clearSelection();
    m_cancel->setVisible(busy);
    // An endless bar: the service reports no steps, only that it works.
    m_progress->setRange(0, 0);
    m_progress->setVisible(busy);
    updateEnabled();
}

void OcrImagePage::setLoading(bool loading)
{
    m_loading = loading;
    // Starting a load resets the bar from endless to an empty 0..1 range. setLoadingProgress(2, 5)
    // then shows two fifths, while a total of 0 gives the range 0..0 and so the endless bar again.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setVisible(loading);
    updateEnabled();
}

void OcrImagePage::setLoadingProgress(int done, int total)
{
    m_progress->setRange(0, total);
    m_progress->setValue(done);
}

void OcrImagePage::setApplyRowVisible(bool visible)
{
    m_applyRow->setVisible(visible);
}

void OcrImagePage::updateEnabled()
{
    // Start, add and remove need both flags clear. Back and the thumbnail strip are blocked only
    // by recognition, so the user can still go back while pictures load.
    const bool idle = !m_busy && !m_loading;
    m_start->setEnabled(idle);
    m_add->setEnabled(idle);
    m_remove->setEnabled(idle);
    m_back->setEnabled(!m_busy);
    m_thumbnails->setEnabled(!m_busy);
}

} // namespace bw
