/*
 * Builds the worksheet page: a scope tree and character-class checks on the left, and on the right
 * a preview list with count, type, generate, export and progress controls, all driving a
 * WorksheetService. Generation is asynchronous: generate gathers a WorksheetRequest, calls
 * setBusy(true) and hands the service two callbacks that lead back to onProgress and onDocument.
 * Any tree or option change while a document is held drops it through dropDocument, so the preview
 * and export match the current settings. m_updating silences tree change handling while the page
 * itself alters check states, and m_busy blocks reloading and regenerating mid-run.
 */
#include "ui/worksheet/WorksheetPage.h"

#include "app/context/AppContext.h"
#include "core/repository/BookRepository.h"
#include "kit/ChoiceViewCombo.h"
#include "ui/PageParts.h"
#include "ui/worksheet/WorksheetPreview.h"
#include "ui/worksheet/WorksheetPreviewDelegate.h"
#include "ui/worksheet/WorksheetScopeTree.h"
#include "worksheet/WorksheetExport.h"
#include "worksheet/WorksheetService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace bw {

namespace {

// Inner padding of every card on this page: 16 px left and right, 14 px top and bottom.
constexpr QMargins kWorksheetCardMargins{16, 14, 16, 14};

QString chooseExportFolder(QWidget *parent)
{
    // Starts in the user's documents folder; an empty return from a cancelled dialog makes
    // exportWorksheet stop without a message.
    return QFileDialog::getExistingDirectory(
        parent, QStringLiteral("选择练习卷保存位置"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QFileDialog::ShowDirsOnly);
}

Card titledCard(const QString &title, QWidget *parent)
{
    // Each card gets 8 px between its title and its contents.
    Card card = makeCard(parent, kWorksheetCardMargins, 8);
    card.layout->addWidget(makeCardTitle(title, card.frame));
    return card;
}

// A transparent column of the page with a vertical layout of its own.
QVBoxLayout *columnLayout(QWidget *column, int spacing)
{
    setRole(column, "bare");
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Creates a character-class checkbox with its object name and initial state; generate later reads
// only isChecked.
QCheckBox *classCheck(const QString &text, const char *name, bool checked, QWidget *parent)
{
    auto *check = new QCheckBox(text, parent);
    check->setObjectName(QString::fromLatin1(name));
    check->setChecked(checked);
    return check;
}

// Appends one item per row after any already in the list, so the list must be cleared first;
// generate does this through dropDocument before onDocument fills it. Blank-form rows carry
// before, hint and after for the delegate's three-part drawing, other rows carry only the plain
// text, and PreviewBlankFormRole tells the delegate which set to read.
void fillPreview(QListWidget *list, const QList<PreviewRow> &rows)
{
    for (const PreviewRow &row : rows) {
        auto *item = new QListWidgetItem(list);
        item->setData(PreviewNumberRole, row.number);
        item->setData(PreviewBlankFormRole, row.blankForm);
        if (row.blankForm) {
            item->setData(PreviewBeforeRole, row.before);
            item->setData(PreviewHintRole, row.hint);
            item->setData(PreviewAfterRole, row.after);
        } else {
            item->setData(PreviewPlainTextRole, row.plainText);
        }
    }
}

} // namespace

// The real folder dialog is the default chooser; setFolderChooser can replace it so export runs
// without a dialog.
WorksheetPage::WorksheetPage(AppContext *context, PageStack *stack, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(stack)
    , m_chooseFolder(chooseExportFolder)
{
    // With a null context the service gets a null word bank and pinyin and no word pinyin is set;
    // the page still builds but has no books.
    m_service = new WorksheetService(context ? context->wordBank.get() : nullptr,
                                     context ? context->pinyin.get() : nullptr, this);
    if (context)
        m_service->setWordPinyin(context->wordPinyin.get());
    // The layout must exist before reloadTree fills m_tree and before the label and status texts
    // are set.
    buildLayout();
    reloadTree();
    // Connected only when a repository exists; without one the tree stays empty for the page's
    // life.
    if (m_context && m_context->books) {
        connect(m_context->books.get(), &BookRepository::booksChanged, this,
                &WorksheetPage::onBooksChanged);
    }
    refreshWordModelLabel();
    // With no books, both generate buttons stay disabled until onBooksChanged finds some.
    if (m_tree->topLevelItemCount() == 0) {
        setGenerateEnabled(false);
        setStatus(QStringLiteral("当前账号下没有书目，请先在“管理”中创建或导入教材。"));
    }
}

// The service is a child: destroying it ends a generation still running.
WorksheetPage::~WorksheetPage() = default;

void WorksheetPage::buildLayout()
{
    setObjectName(QStringLiteral("worksheetPage"));
    setRole(this, "page");

    // Both columns get stretch 1, so they split the width evenly.
    auto *columns = new QHBoxLayout;
    columns->setSpacing(12);
    columns->addWidget(buildScopeColumn(), 1);
    columns->addWidget(buildPreviewColumn(), 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(makeHeading(QStringLiteral("出题 · 练习卷"), this));
    layout->addWidget(
        makeMetaLabel(QStringLiteral("按范围与字类生成可打印填字卷；题目与答案分文件导出。"), this));
    layout->addLayout(columns, 1);
}

QWidget *WorksheetPage::buildScopeColumn()
{
    auto *column = new QWidget(this);
    QVBoxLayout *layout = columnLayout(column, 12);

    Card scope = titledCard(QStringLiteral("范围"), column);
    m_tree = new QTreeWidget(scope.frame);
    m_tree->setObjectName(QStringLiteral("worksheetTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setMinimumHeight(260);
    scope.layout->addWidget(m_tree, 1);
    // itemChanged fires for every check-state change, including those the page makes itself;
    // onTreeItemChanged uses m_updating to ignore those.
    connect(m_tree, &QTreeWidget::itemChanged, this, &WorksheetPage::onTreeItemChanged);

    Card options = titledCard(QStringLiteral("选项"), column);
    m_writingCheck = classCheck(QStringLiteral("会写字"), "worksheetWritingCheck", true, options.frame);
    m_readingCheck = classCheck(QStringLiteral("会认字"), "worksheetReadingCheck", false, options.frame);
    m_textCheck = classCheck(QStringLiteral("课文中字"), "worksheetTextCheck", false, options.frame);
    auto *classes = new QHBoxLayout;
    classes->setSpacing(16);
    classes->addWidget(new QLabel(QStringLiteral("字类"), options.frame));
    // Toggling any class drops a held document, just as a tree change does.
    for (QCheckBox *check : {m_writingCheck, m_readingCheck, m_textCheck}) {
        classes->addWidget(check);
        connect(check, &QCheckBox::toggled, this, &WorksheetPage::onOptionsChanged);
    }
    classes->addStretch(1);
    options.layout->addLayout(classes);

    layout->addWidget(scope.frame, 1);
    layout->addWidget(options.frame);
    return column;
}

QWidget *WorksheetPage::buildPreviewColumn()
{
    auto *column = new QWidget(this);
    QVBoxLayout *layout = columnLayout(column, 10);

    Card preview = titledCard(QStringLiteral("预览"), column);
    m_preview = new QListWidget(preview.frame);
    m_preview->setObjectName(QStringLiteral("worksheetPreviewList"));
    m_preview->setMinimumHeight(320);
    m_preview->setWordWrap(false);
    // Questions are read like the printed sheet, larger than the controls.
    m_preview->setStyleSheet(QStringLiteral("font-size:17px;"));
    m_preview->setItemDelegate(new WorksheetPreviewDelegate(m_preview));
    preview.layout->addWidget(m_preview, 1);

    m_countSpin = new QSpinBox(column);
    m_countSpin->setObjectName(QStringLiteral("worksheetCountSpin"));
    // The question count is limited to 1 to 500 and starts at 50.
    m_countSpin->setRange(1, 500);
    m_countSpin->setValue(50);
    m_countSpin->setMinimumWidth(80);
    m_typeCombo = new Panelcraft::ChoiceViewCombo(column);
    m_typeCombo->setObjectName(QStringLiteral("worksheetTypeCombo"));
    m_typeCombo->setMinimumWidth(120);
    m_typeCombo->setAccessibleName(QStringLiteral("题型"));
    // Each item's data is the registered type's id, which generate reads back with currentData.
    for (const IQuestionType *type : m_service->types().types())
        m_typeCombo->addItem(type->name(), type->id());
    auto *settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(8);
    settingsRow->addWidget(new QLabel(QStringLiteral("题量"), column));
    settingsRow->addWidget(m_countSpin);
    settingsRow->addSpacing(12);
    settingsRow->addWidget(new QLabel(QStringLiteral("题型"), column));
    settingsRow->addWidget(m_typeCombo);
    settingsRow->addStretch(1);
    // Changing the count or the question type also invalidates a held document.
    connect(m_countSpin, &QSpinBox::valueChanged, this, &WorksheetPage::onOptionsChanged);
    connect(m_typeCombo, &Panelcraft::ChoiceViewContract::currentIndexChanged, this,
            &WorksheetPage::onOptionsChanged);

    m_wordModelLabel = makeMetaLabel(QString(), column);
    m_wordModelLabel->setObjectName(QStringLiteral("worksheetWordModelLabel"));

    m_generateButton = makeButton(QStringLiteral("生成练习卷"), ButtonRole::Primary, column);
    m_generateButton->setObjectName(QStringLiteral("worksheetGenerateButton"));
    m_regenerateButton = makeButton(QStringLiteral("换一批"), ButtonRole::Secondary, column);
    m_regenerateButton->setObjectName(QStringLiteral("worksheetRegenerateButton"));
    m_exportButton = makeButton(QStringLiteral("导出题目和答案"), ButtonRole::Secondary, column);
    m_exportButton->setObjectName(QStringLiteral("worksheetExportButton"));
    // Export starts disabled and only onDocument enables it, when questions were produced.
    m_exportButton->setEnabled(false);
    connect(m_generateButton, &QPushButton::clicked, this, &WorksheetPage::generate);
    // "换一批" runs the same generate; a new draw comes from the request's seed of 0.
    connect(m_regenerateButton, &QPushButton::clicked, this, &WorksheetPage::generate);
    connect(m_exportButton, &QPushButton::clicked, this, &WorksheetPage::exportWorksheet);

    m_progress = new QProgressBar(column);
    m_progress->setObjectName(QStringLiteral("worksheetProgress"));
    m_progress->setTextVisible(false);
    m_cancelButton = makeButton(QStringLiteral("取消"), ButtonRole::Secondary, column);
    m_cancelButton->setObjectName(QStringLiteral("worksheetCancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &WorksheetPage::cancelGeneration);
    auto *progressRow = new QHBoxLayout;
    progressRow->setSpacing(8);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_cancelButton);
    // The progress bar and cancel button only show while setBusy(true) is in force.
    m_progress->hide();
    m_cancelButton->hide();

    m_status = makeMetaLabel(QString(), column);
    m_status->setObjectName(QStringLiteral("worksheetStatus"));

    layout->addWidget(preview.frame, 1);
    layout->addLayout(settingsRow);
    layout->addWidget(m_wordModelLabel);
    layout->addLayout(makeButtonRow({m_generateButton, m_regenerateButton, m_exportButton}));
    layout->addLayout(progressRow);
    layout->addWidget(m_status);
    return column;
}

void WorksheetPage::reloadTree()
{
    // Saves and restores m_updating instead of clearing it, so a caller that already set it keeps
    // it set; while the tree is refilled, onTreeItemChanged ignores the itemChanged signals.
    const bool wasUpdating = m_updating;
    m_updating = true;
    if (m_context && m_context->books) {
        fillScopeTree(m_tree, m_context->books->books());
        selectDefaultBook(m_tree, m_context->books->currentBookName());
    } else {
        // Without a repository the tree is just emptied.
        m_tree->clear();
    }
    m_updating = wasUpdating;
}

void WorksheetPage::onBooksChanged()
{
    // Reloads only when the tree is empty and no generation runs; once books are shown, later
    // repository changes leave the tree and its checks as they are.
    if (m_busy || m_tree->topLevelItemCount() > 0)
        return;
    reloadTree();
    const bool hasBooks = m_tree->topLevelItemCount() > 0;
    setGenerateEnabled(hasBooks);
    if (hasBooks)
        setStatus(QStringLiteral("书目已加载，请选择范围后生成。"));
}

void WorksheetPage::onTreeItemChanged(QTreeWidgetItem *item, int column)
{
    // Only column 0 carries the check state, and changes the page makes itself are skipped.
    if (m_updating || column != 0)
        return;
    // Guarding propagateCheckState keeps the check changes it makes to other items from
    // re-entering this slot.
    m_updating = true;
    propagateCheckState(item);
    m_updating = false;
    // A scope change counts as an option change and drops any held document.
    onOptionsChanged();
}

void WorksheetPage::onOptionsChanged()
{
    // With no document there is nothing stale to drop, and the status is left as it is.
    if (!m_hasDocument)
        return;
    dropDocument();
    setStatus(QStringLiteral("设置已变更，请重新生成。"));
}

void WorksheetPage::dropDocument()
{
    m_document = WorksheetDocument{};
    m_hasDocument = false;
    m_preview->clear();
    m_exportButton->setEnabled(false);
}

void WorksheetPage::generate()
{
    // Ignored while a run is active or when there is no book repository.
    if (m_busy || !m_context || !m_context->books)
        return;
    const QList<ScopeSelection> selections = selectedScopes(m_tree);
    if (selections.isEmpty()) {
        setStatus(QStringLiteral("请先选择出题范围。"));
        return;
    }
    // Classes travel as ints of WorksheetCharClass; for example, only 会写字 ticked gives a set
    // holding just Writing.
    QSet<int> classes;
    if (m_writingCheck->isChecked())
        classes.insert(int(WorksheetCharClass::Writing));
    if (m_readingCheck->isChecked())
        classes.insert(int(WorksheetCharClass::Reading));
    if (m_textCheck->isChecked())
        classes.insert(int(WorksheetCharClass::Text));
    if (classes.isEmpty()) {
        setStatus(QStringLiteral("请至少选择一种字类。"));
        return;
    }

    WorksheetRequest request;
    request.selections = selections;
    request.charClasses = classes;
    request.questionCount = m_countSpin->value();
    const QString typeId = m_typeCombo->currentData().toString();
    // An empty combo, with no registered types, falls back to the "fill-blank" type id.
    request.typeId = typeId.isEmpty() ? QStringLiteral("fill-blank") : typeId;
    request.seed = 0; // every generation, "换一批" included, draws a new order

    // The old document is cleared before the run so the preview and export can't show results of
    // the previous settings.
    dropDocument();
    setBusy(true);
    setStatus(QStringLiteral("正在准备候选字…"));

    // The callbacks may run after the page is destroyed; the QPointer is then null and the result
    // or progress is discarded.
    QPointer<WorksheetPage> self(this);
    m_service->generate(
        m_context->books->books(), request,
        [self](const WorksheetDocument &document) {
            if (self)
                self->onDocument(document);
        },
        [self](int done, int total) {
            if (self)
                self->onProgress(done, total);
        });
}

void WorksheetPage::onProgress(int done, int total)
{
    setStatus(QStringLiteral("正在生成词库… %1/%2").arg(done).arg(total));
    // qMax keeps the range non-empty: total 0 gives 0..1 rather than 0..0, which QProgressBar
    // shows as the busy indicator; total 120 with done 30 fills a quarter.
    m_progress->setRange(0, qMax(total, 1));
    m_progress->setValue(done);
}

void WorksheetPage::onDocument(const WorksheetDocument &document)
{
    m_document = document;
    m_hasDocument = true;
    setBusy(false);
    // An empty result still counts as a document, so a later option change clears it, but it can't
    // be exported.
    m_exportButton->setEnabled(!document.questions.isEmpty());
    // The rows are rendered with the same type registry the service generated with.
    fillPreview(m_preview, previewRows(document, m_service->types()));
    setStatus(generatedStatusText(document));
}

void WorksheetPage::setBusy(bool busy)
{
    m_busy = busy;
    setGenerateEnabled(!busy);
    // Every scope and option control is locked during a run so the shown settings can't drift from
    // the request being served.
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_tree, m_writingCheck, m_readingCheck, m_textCheck, m_countSpin, m_typeCombo})
        control->setEnabled(!busy);
    // When busy ends, export is left as it was; onDocument sets it afterwards.
    if (busy)
        m_exportButton->setEnabled(false);
    m_progress->setRange(0, 0); // busy until the word bank reports
    m_progress->setVisible(busy);
    m_cancelButton->setVisible(busy);
}

void WorksheetPage::cancelGeneration()
{
    if (!m_busy)
        return;
    // The page is unlocked right away after cancel, without waiting for the service.
    m_service->cancel();
    setBusy(false);
    setStatus(QStringLiteral("已取消生成。"));
}

void WorksheetPage::setGenerateEnabled(bool enabled)
{
    m_generateButton->setEnabled(enabled);
    m_regenerateButton->setEnabled(enabled);
}

Result<void> WorksheetPage::exportTo(const QString &folder)
{
    // Without a document an empty one is exported, so direct callers get whatever
    // exportWorksheetFiles returns for no questions.
    return exportWorksheetFiles(m_hasDocument ? m_document : WorksheetDocument{},
                                m_service->types(), folder);
}

void WorksheetPage::exportWorksheet()
{
    // Export needs a document with at least one question.
    if (!m_hasDocument || m_document.questions.isEmpty()) {
        setStatus(QStringLiteral("请先生成练习卷再导出。"));
        return;
    }
    // A missing chooser behaves like a cancelled dialog.
    const QString folder = m_chooseFolder ? m_chooseFolder(this) : QString();
    if (folder.isEmpty())
        return;
    setStatus(QStringLiteral("正在导出…"));
    // The export runs synchronously on this thread, so the label is repainted now; otherwise the
    // message would only appear once the export had ended.
    m_status->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Result<void> result = exportTo(folder);
    QApplication::restoreOverrideCursor();
    if (result.ok)
        setStatus(QStringLiteral("已导出 4 个文件到：%1").arg(QDir::toNativeSeparators(folder)));
    else
        setStatus(QStringLiteral("导出失败：%1").arg(result.error.message));
}

void WorksheetPage::refreshWordModelLabel()
{
    // A null context passes null settings, which wordModelText shows as the default model.
    m_wordModelLabel->setText(
        wordModelText(m_context ? m_context->settings.get() : nullptr));
}

void WorksheetPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshed on every show, so a word model chosen elsewhere appears without rebuilding the
    // page.
    refreshWordModelLabel();
}

void WorksheetPage::setStatus(const QString &text)
{
    m_status->setText(text);
}

} // namespace bw
