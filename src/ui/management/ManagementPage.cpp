/*
 * Lets the user edit the account's books, units and lessons in a local copy and then save them all
 * at once. m_books is copied from the context's book repository; the combo box shows one book, the
 * first list shows its units and the second shows the chosen unit's lessons. Each edit changes
 * m_books, marks the page dirty and stores the currently shown book as a draft. Dialog edits run
 * under ModalEdit, which counts open edits, so repository updates that arrive meanwhile are
 * postponed and applied afterwards only if nothing is unsaved. Saving and loading compare
 * m_editCount snapshots so that results arriving late never overwrite newer edits.
 */
#include "ManagementPage.h"

#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "core/BookJson.h"
#include "core/BookValidation.h"
#include "core/DraftStore.h"
#include "core/repository/BookRepository.h"
#include "net/AuthService.h"
#include "ui/MessageBoxes.h"
#include "ui/management/BookDialog.h"
#include "ui/management/EditParts.h"
#include "ui/management/LessonDialog.h"
#include "ui/management/UnitDialog.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace bw {

namespace {

// When the page is narrower than this, resizeEvent stacks the unit and lesson panes vertically
// instead of side by side.
constexpr int kVerticalBelowWidth = 760;
const QSize kSmallDialogSize(360, 220);
const QSize kLessonDialogSize(400, 480);
const QString kJsonFilter = QStringLiteral("JSON 文件 (*.json)");

QString lessonRowText(const Lesson &lesson)
{
    // A lesson row reads "name · title", or just the name when the title is empty; for example,
    // name "1" with title "春" gives "1 · 春".
    return lesson.title.isEmpty() ? lesson.name
                                  : QStringLiteral("%1 · %2").arg(lesson.name, lesson.title);
}

QStringList droppedBookFiles(const QMimeData *mime)
{
    QStringList files;
    // Null MIME data, or data without URLs, yields an empty list, and the drag and drop handlers
    // then ignore the event.
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        const QString path = url.toLocalFile();
        // A URL is kept only if it is a local file, ends in ".json" in any letter case and
        // currently names an existing regular file, so folders and remote links are left out.
        if (url.isLocalFile() && path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)
            && QFileInfo(path).isFile()) {
            files.append(path);
        }
    }
    return files;
}

// Enter and double-click run `edit`, Delete runs `remove`.
void bindListKeys(QListWidget *list, QPushButton *edit, QPushButton *remove)
{
    // The button's own enabled state gates the action, so activating a row does nothing while
    // editing is disabled.
    QObject::connect(list, &QListWidget::itemActivated, edit, [edit] {
        if (edit->isEnabled())
            edit->click();
    });
    // With WidgetShortcut, Delete fires only while this list itself has focus, so the unit list
    // and the lesson list never compete for the key.
    auto *shortcut = new QShortcut(QKeySequence::Delete, list);
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, remove, [remove] {
        if (remove->isEnabled())
            remove->click();
    });
}

} // namespace

// Scope guard for edits that open dialogs. It raises m_openEdits while alive; its destructor
// lowers the count and calls applyDeferredLoad, so a repository update that arrived during the
// dialog is applied once the last guard has gone.
class ManagementPage::ModalEdit {
public:
    explicit ModalEdit(ManagementPage *page) : m_page(page) { ++m_page->m_openEdits; }
    ~ModalEdit()
    {
        --m_page->m_openEdits;
        m_page->applyDeferredLoad();
    }
    ModalEdit(const ModalEdit &) = delete;
    ModalEdit &operator=(const ModalEdit &) = delete;

private:
    ManagementPage *m_page;
};

// With loadNow false, the lists stay empty and the buttons disabled until reload() is called.
ManagementPage::ManagementPage(AppContext *context, QWidget *parent, bool loadNow)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("managementPage"));
    setRole(this, "page");
    setAcceptDrops(true);
    buildLayout();
    connectSignals();
    updateButtons();
    if (loadNow)
        reload();
}

// ---- layout ----------------------------------------------------------------

void ManagementPage::buildLayout()
{
    QLabel *heading = makeHeading(QStringLiteral("管理"), this);

    m_bookCombo = new QComboBox(this);
    m_bookCombo->setObjectName(QStringLiteral("managementBookCombo"));
    m_bookCombo->setMinimumWidth(160);
    // As wide as the longest book name, within reason.
    m_bookCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_bookCombo->setMaximumWidth(460);
    m_addBook = namedButton(QStringLiteral("新增书"), ButtonRole::Primary, "addBookButton", this);
    m_editBook = namedButton(QStringLiteral("修改书"), ButtonRole::Secondary, "editBookButton", this);
    m_deleteBook = namedButton(QStringLiteral("删除书"), ButtonRole::Secondary, "deleteBookButton", this);
    m_import = namedButton(QStringLiteral("导入"), ButtonRole::Secondary, "importBookButton", this);
    m_export = namedButton(QStringLiteral("导出"), ButtonRole::Secondary, "exportBookButton", this);
    m_import->setToolTip(QStringLiteral("从 JSON 文件导入一本书（也可以把文件拖到这里）"));
    m_export->setToolTip(QStringLiteral("把当前书本导出为 JSON 文件"));
    auto *bookRow = new QHBoxLayout;
    bookRow->addWidget(new QLabel(QStringLiteral("书本"), this));
    bookRow->addWidget(m_bookCombo);
    for (QPushButton *button : {m_addBook, m_editBook, m_deleteBook, m_import, m_export})
        bookRow->addWidget(button);
    bookRow->addStretch();

    m_unitList = new QListWidget(this);
    m_unitList->setObjectName(QStringLiteral("unitList"));
    m_addUnit = namedButton(QStringLiteral("新增单元"), ButtonRole::Primary, "addUnitButton", this);
    m_editUnit = namedButton(QStringLiteral("修改"), ButtonRole::Secondary, "editUnitButton", this);
    m_deleteUnit = namedButton(QStringLiteral("删除"), ButtonRole::Secondary, "deleteUnitButton", this);
    m_lessonList = new QListWidget(this);
    m_lessonList->setObjectName(QStringLiteral("lessonList"));
    m_addLesson = namedButton(QStringLiteral("新增课文"), ButtonRole::Primary, "addLessonButton", this);
    m_editLesson = namedButton(QStringLiteral("编辑课文"), ButtonRole::Secondary, "editLessonButton", this);
    m_deleteLesson = namedButton(QStringLiteral("删除"), ButtonRole::Secondary, "deleteLessonButton", this);
    for (QListWidget *list : {m_unitList, m_lessonList})
        list->setTextElideMode(Qt::ElideMiddle);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("managementSplitter"));
    // Neither pane can be dragged down to zero size.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(buildListPane(QStringLiteral("单元"), m_unitList, m_addUnit, m_editUnit,
                                        m_deleteUnit));
    m_splitter->addWidget(buildListPane(QStringLiteral("课文"), m_lessonList, m_addLesson,
                                        m_editLesson, m_deleteLesson));
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);

    m_dirtyLabel = namedMetaLabel("dirtyLabel", this);
    m_dirtyLabel->setWordWrap(false);
    m_dirtyLabel->hide();
    m_status = namedMetaLabel("managementStatus", this);
    m_reload = namedButton(QStringLiteral("重新加载"), ButtonRole::Secondary, "reloadManagementButton", this);
    m_save = namedButton(QStringLiteral("保存"), ButtonRole::Primary, "saveManagementButton", this);
    m_save->setToolTip(QStringLiteral("保存到账号（Ctrl+S）"));
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_dirtyLabel);
    bottomRow->addWidget(m_status, 1);
    bottomRow->addWidget(m_reload);
    bottomRow->addWidget(m_save);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addLayout(bookRow);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(bottomRow);
}

QWidget *ManagementPage::buildListPane(const QString &title, QListWidget *list, QPushButton *add,
                                       QPushButton *edit, QPushButton *remove)
{
    auto *pane = new QWidget(this);
    setRole(pane, "bare");
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title, pane));
    layout->addWidget(list, 1);
    layout->addLayout(makeButtonRow({add, edit, remove}));
    return pane;
}

void ManagementPage::connectSignals()
{
    // m_suppress is set while the page fills the combo box or the lists itself, so these handlers
    // cascade only for user changes; the fill functions call the next refresh themselves once they
    // are done.
    connect(m_bookCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_suppress)
            refreshUnits();
    });
    connect(m_unitList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_suppress)
            refreshLessons();
    });
    // An update from the repository is ignored while there are unsaved edits, so it never replaces
    // them. While a dialog is open, the update is only noted in m_loadDeferred.
    connect(m_context->books.get(), &BookRepository::booksChanged, this, [this] {
        if (m_dirty)
            return;
        if (m_openEdits > 0)
            m_loadDeferred = true;
        else
            applyLoadedBooks();
    });

    connect(m_addBook, &QPushButton::clicked, this, &ManagementPage::addBook);
    connect(m_editBook, &QPushButton::clicked, this, &ManagementPage::editBook);
    connect(m_deleteBook, &QPushButton::clicked, this, &ManagementPage::deleteBook);
    connect(m_import, &QPushButton::clicked, this, &ManagementPage::importBook);
    connect(m_export, &QPushButton::clicked, this, &ManagementPage::exportBook);
    connect(m_addUnit, &QPushButton::clicked, this, &ManagementPage::addUnit);
    connect(m_editUnit, &QPushButton::clicked, this, &ManagementPage::editUnit);
    connect(m_deleteUnit, &QPushButton::clicked, this, &ManagementPage::deleteUnit);
    connect(m_addLesson, &QPushButton::clicked, this, &ManagementPage::addLesson);
    connect(m_editLesson, &QPushButton::clicked, this, &ManagementPage::editLesson);
    connect(m_deleteLesson, &QPushButton::clicked, this, &ManagementPage::deleteLesson);
    connect(m_reload, &QPushButton::clicked, this, &ManagementPage::reload);
    connect(m_save, &QPushButton::clicked, this, [this] { saveNow(true); });

    bindListKeys(m_unitList, m_editUnit, m_deleteUnit);
    bindListKeys(m_lessonList, m_editLesson, m_deleteLesson);
    auto *save = new QShortcut(QKeySequence::Save, this);
    // Ctrl+S works while focus is anywhere inside the page, and it does nothing while the save
    // button is disabled.
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, [this] {
        if (m_save->isEnabled())
            saveNow(true);
    });
}

void ManagementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // For example, at a width of 700 the panes stack vertically, and at 800 they sit side by side.
    const bool narrow = width() < kVerticalBelowWidth;
    m_splitter->setOrientation(narrow ? Qt::Vertical : Qt::Horizontal);
    // Keep the two lists apart on either side of the thin splitter handle.
    constexpr int gap = 6;
    // Side by side, the gap goes to the right of the first pane and the left of the second;
    // stacked, it goes below the first pane and above the second.
    m_splitter->widget(0)->layout()->setContentsMargins(0, 0, narrow ? 0 : gap, narrow ? gap : 0);
    m_splitter->widget(1)->layout()->setContentsMargins(narrow ? 0 : gap, narrow ? gap : 0, 0, 0);
}

// ---- selection -------------------------------------------------------------

int ManagementPage::currentBookIndex() const
{
    if (m_bookCombo->currentIndex() < 0)
        return -1;
    // The item data holds the index into m_books set by rebuildBookChooser. The range check
    // returns -1 if m_books has changed size since the combo box was filled.
    const int index = m_bookCombo->currentData().toInt();
    return index >= 0 && index < m_books.size() ? index : -1;
}

Book *ManagementPage::currentBook()
{
    const int index = currentBookIndex();
    // The returned pointer points into m_books, so it must not be kept across anything that adds
    // or removes books.
    return index >= 0 ? &m_books[index] : nullptr;
}

Unit *ManagementPage::currentUnit()
{
    Book *book = currentBook();
    const int row = m_unitList->currentRow();
    // Null if there is no book or the selected row is out of range; the pointer points into the
    // book's unit list.
    return book && row >= 0 && row < book->units.size() ? &book->units[row] : nullptr;
}

Lesson *ManagementPage::currentLesson()
{
    Unit *unit = currentUnit();
    const int row = m_lessonList->currentRow();
    // Null if there is no unit or the selected row is out of range.
    return unit && row >= 0 && row < unit->lessons.size() ? &unit->lessons[row] : nullptr;
}

void ManagementPage::rebuildBookChooser(const QString &name)
{
    // Suppression stops each index change during refilling from rebuilding the unit list;
    // refreshUnits runs once at the end.
    m_suppress = true;
    m_bookCombo->clear();
    for (int i = 0; i < m_books.size(); ++i)
        m_bookCombo->addItem(m_books.at(i).name, i);
    // An empty name falls back to the repository's current book. The loop does not stop at a
    // match, so with duplicate names the last one wins. With no match, the combo box keeps the
    // first item, which it selected when that item was added.
    const QString target = name.isEmpty() ? m_context->books->currentBookName() : name;
    for (int i = 0; i < m_bookCombo->count(); ++i) {
        if (m_bookCombo->itemText(i) == target)
            m_bookCombo->setCurrentIndex(i);
    }
    m_suppress = false;
    refreshUnits();
    updateButtons();
}

void ManagementPage::refreshUnits()
{
    m_suppress = true;
    m_unitList->clear();
    if (const Book *book = currentBook()) {
        for (const Unit &unit : book->units)
            m_unitList->addItem(unit.name);
    }
    // Selects the first unit, so a non-empty book always shows some unit's lessons; refreshLessons
    // likewise selects the first lesson.
    if (m_unitList->count() > 0)
        m_unitList->setCurrentRow(0);
    m_suppress = false;
    refreshLessons();
    updateButtons();
}

void ManagementPage::refreshLessons()
{
    m_suppress = true;
    m_lessonList->clear();
    if (const Unit *unit = currentUnit()) {
        for (const Lesson &lesson : unit->lessons)
            m_lessonList->addItem(lessonRowText(lesson));
    }
    if (m_lessonList->count() > 0)
        m_lessonList->setCurrentRow(0);
    m_suppress = false;
    updateButtons();
}

void ManagementPage::updateButtons()
{
    const bool hasBook = currentBook() != nullptr;
    const bool hasUnit = currentUnit() != nullptr;
    const bool hasLesson = currentLesson() != nullptr;
    m_editBook->setEnabled(hasBook);
    m_deleteBook->setEnabled(hasBook);
    m_editUnit->setEnabled(hasUnit);
    m_deleteUnit->setEnabled(hasUnit);
    m_editLesson->setEnabled(hasLesson);
    m_deleteLesson->setEnabled(hasLesson);
    // Saving needs only one or more books; whether anything is dirty is not checked.
    m_save->setEnabled(!m_books.isEmpty());
}

void ManagementPage::applyDeferredLoad()
{
    // Runs only after the last guard is gone and a load was postponed. The flag is cleared even
    // when unsaved edits exist, in which case the postponed update is dropped.
    if (m_openEdits > 0 || !m_loadDeferred)
        return;
    m_loadDeferred = false;
    if (!m_dirty)
        applyLoadedBooks();
}

void ManagementPage::markDirty()
{
    m_dirty = true;
    // m_editCount only grows; asynchronous callbacks compare it with a snapshot to detect edits
    // made while they were waiting.
    ++m_editCount;
    setDirtyText(QStringLiteral("有未保存修改"));
    if (const Book *book = currentBook())
        m_context->drafts->saveDraft(accountKey(), *book); // a failed draft must not stop editing
    updateButtons();
}

void ManagementPage::setDirtyText(const QString &text)
{
    m_dirtyLabel->setText(text);
    m_dirtyLabel->setVisible(!text.isEmpty());
}

void ManagementPage::clearDirty()
{
    m_dirty = false;
    setDirtyText(QString());
}

void ManagementPage::setStatus(const QString &text)
{
    m_status->setText(text);
}

// ---- loading and drafts ----------------------------------------------------

QString ManagementPage::accountKey() const
{
    // Prefers the last user name from the settings and falls back to the signed-in user's name
    // when that is empty.
    const QString lastUser = m_context->settings->lastUserName();
    return lastUser.isEmpty() ? m_context->auth->userName() : lastUser;
}

QString ManagementPage::draftKey(const QString &bookName) const
{
    // Joins account and book with a newline, so the asked and restored draft sets are kept per
    // account and per book.
    return accountKey() + QLatin1Char('\n') + bookName;
}

void ManagementPage::reload()
{
    // When the repository already holds books, they are applied at once; only an empty repository
    // triggers an asynchronous refresh.
    if (!m_context->books->books().isEmpty()) {
        applyLoadedBooks();
        return;
    }
    setStatus(QStringLiteral("正在加载书目…"));
    // The QPointer lets the callback return quietly if the page was destroyed before the reply
    // arrived.
    QPointer<ManagementPage> self(this);
    const int editsAtStart = m_editCount;
    m_context->books->refresh([self, editsAtStart](Result<bool> result) {
        if (!self)
            return;
        // Edits made while the list was on its way must not be replaced by it.
        if (self->m_editCount != editsAtStart)
            return;
        if (result.ok)
            self->applyLoadedBooks();
        else
            self->setStatus(QStringLiteral("加载失败：%1").arg(result.error.message));
    });
}

void ManagementPage::applyLoadedBooks()
{
    // Replaces the local copy wholesale and clears the dirty mark. Unsaved changes in m_books are
    // lost from the page, though their drafts stay in the draft store.
    m_books = m_context->books->books();
    clearDirty();
    rebuildBookChooser(m_context->books->currentBookName());
    setStatus(m_books.isEmpty() ? QStringLiteral("还没有书目，点击“新增书”开始。")
                                : QStringLiteral("已加载 %1 本书").arg(m_books.size()));
    // Offers a draft only for the book selected after the rebuild.
    offerDraft();
}

void ManagementPage::offerDraft()
{
    const Book *book = currentBook();
    if (!book)
        return;
    const QString name = book->name;
    if (!m_context->drafts->hasDraft(accountKey(), name))
        return;
    const QString key = draftKey(name);
    // A draft already restored in this session is reapplied silently after every load. A draft the
    // user was asked about is never asked about again, because its key is recorded before the
    // question is shown, whatever the answer.
    if (m_restoredDrafts.contains(key)) {
        useRestoredDraft(name, m_restoredDrafts.value(key));
        return;
    }
    if (m_askedDraftKeys.contains(key))
        return;
    m_askedDraftKeys.insert(key);
    if (!confirm(QStringLiteral("发现未保存草稿"),
                 QStringLiteral("《%1》有未保存的草稿，是否恢复？").arg(name))) {
        return;
    }
    const Result<std::optional<Book>> draft = m_context->drafts->loadDraft(accountKey(), name);
    // A failed load and an empty result both end here with a failure status.
    if (!draft.ok || !draft.value) {
        setStatus(QStringLiteral("草稿恢复失败：%1").arg(draft.error.message));
        return;
    }
    m_restoredDrafts.insert(key, *draft.value);
    useRestoredDraft(name, *draft.value);
}

void ManagementPage::useRestoredDraft(const QString &name, const Book &draft)
{
    // Overwrites every book that carries this name, then rebuilds the chooser on it. The dirty
    // state is set directly instead of through markDirty, so no new draft is written and
    // m_editCount is unchanged.
    for (Book &book : m_books) {
        if (book.name == name)
            book = draft;
    }
    rebuildBookChooser(name);
    m_dirty = true;
    setDirtyText(QStringLiteral("已恢复草稿（未保存）"));
    setStatus(QStringLiteral("已恢复《%1》的未保存草稿").arg(name));
}

void ManagementPage::saveNow(bool confirmFirst)
{
    if (m_books.isEmpty()) {
        setStatus(QStringLiteral("没有可保存的书目"));
        return;
    }
    // Validation runs before the confirmation, so the user is never asked to save an invalid list.
    const Result<void> valid = validateBooks(m_books);
    if (!valid.ok) {
        showWarning(this, QStringLiteral("校验失败"), valid.error.message);
        setStatus(valid.error.message);
        return;
    }
    if (confirmFirst
        && !confirm(QStringLiteral("保存书目"),
                    QStringLiteral("将保存当前账号的全部 %1 本书，确定继续吗？").arg(m_books.size()))) {
        return;
    }
    m_save->setEnabled(false);
    setStatus(QStringLiteral("正在保存…"));
    // The callback keeps this snapshot of the list being sent, so it can remove the drafts of
    // exactly those books.
    const QList<Book> saved = m_books;
    const int editsAtStart = m_editCount;
    QPointer<ManagementPage> self(this);
    m_context->books->saveAll(saved, [self, saved, editsAtStart](Result<bool> result) {
        if (!self)
            return;
        // The button is enabled again on both success and failure.
        self->m_save->setEnabled(true);
        if (!result.ok) {
            self->setStatus(
                QStringLiteral("保存失败：%1（草稿已保留）").arg(result.error.message));
            return;
        }
        // Edits made while the request ran are not in the saved list: they
        // stay unsaved, with their drafts.
        if (self->m_editCount == editsAtStart) {
            for (const Book &book : saved)
                self->m_context->drafts->removeDraft(self->accountKey(), book.name);
            self->clearDirty();
        }
        // The success message appears when the follow-up refresh finishes; that refresh's own
        // result is ignored.
        self->m_context->books->refresh([self, count = saved.size()](Result<bool>) {
            if (self)
                self->setStatus(QStringLiteral("保存成功，共 %1 本书").arg(count));
        });
    });
}

// ---- edits -----------------------------------------------------------------

bool ManagementPage::confirm(const QString &title, const QString &text)
{
    return askQuestion(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool ManagementPage::isBookNameTaken(const QString &name, int exceptIndex) const
{
    // Passing -1 checks every book; editBook passes the current index, so a book may keep its own
    // name. Names are compared exactly, so letter case matters.
    for (int i = 0; i < m_books.size(); ++i) {
        if (i != exceptIndex && m_books.at(i).name == name)
            return true;
    }
    return false;
}

void ManagementPage::addBook()
{
    // The guard is created before the dialog opens, so a repository update that arrives during
    // exec is postponed.
    ModalEdit edit(this);
    BookDialog dialog(nullptr, this);
    fitDialog(&dialog, kSmallDialogSize);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    // The name is checked after trimming, so " 一年级" clashes with an existing "一年级".
    const QString name = dialog.bookName().trimmed();
    if (isBookNameTaken(name, -1)) {
        showWarning(this, QStringLiteral("提示"), QStringLiteral("书名已存在"));
        return;
    }
    Book book;
    book.type = kDefaultBookType;
    book.name = name;
    book.remark = dialog.remark();
    m_books.append(book);
    rebuildBookChooser(name);
    markDirty();
    setStatus(QStringLiteral("已新增书本：%1（未保存）").arg(name));
}

void ManagementPage::editBook()
{
    ModalEdit edit(this);
    Book *book = currentBook();
    if (!book)
        return;
    BookDialog dialog(book, this);
    fitDialog(&dialog, kSmallDialogSize);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.bookName().trimmed();
    if (isBookNameTaken(name, currentBookIndex())) {
        showWarning(this, QStringLiteral("提示"), QStringLiteral("书名已存在"));
        return;
    }
    book->name = name;
    book->remark = dialog.remark();
    // Only the visible text changes; the item data index stays valid, so no rebuild is needed.
    m_suppress = true;
    m_bookCombo->setItemText(m_bookCombo->currentIndex(), name);
    m_suppress = false;
    markDirty();
    setStatus(QStringLiteral("已修改书本（未保存）"));
}

void ManagementPage::deleteBook()
{
    ModalEdit edit(this);
    const Book *book = currentBook();
    if (!book
        || !confirm(QStringLiteral("删除书本"),
                    QStringLiteral("确定删除《%1》吗？").arg(book->name))) {
        return;
    }
    // A backup of the book is written before it is removed. currentBookIndex still points at it,
    // because nothing has changed since currentBook().
    m_context->drafts->writeBackup(accountKey(), *book);
    m_books.removeAt(currentBookIndex());
    // The empty name falls back to the repository's current book; if that is the deleted one, the
    // first remaining book is selected.
    rebuildBookChooser(QString());
    // markDirty runs after the rebuild, so the draft it writes is for the newly selected book, not
    // the deleted one.
    markDirty();
    setStatus(QStringLiteral("已删除书本（未保存）"));
}

void ManagementPage::addUnit()
{
    ModalEdit edit(this);
    Book *book = currentBook();
    if (!book) {
        setStatus(QStringLiteral("请先新增或选择一本书"));
        return;
    }
    UnitDialog dialog(nullptr, this);
    fitDialog(&dialog, kSmallDialogSize);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    Unit unit;
    unit.name = dialog.unitName().trimmed();
    book->units.append(unit);
    // refreshUnits selects the first unit again, not the one just added.
    refreshUnits();
    markDirty();
    setStatus(QStringLiteral("已新增单元（未保存）"));
}

void ManagementPage::editUnit()
{
    ModalEdit edit(this);
    Unit *unit = currentUnit();
    if (!unit)
        return;
    UnitDialog dialog(unit, this);
    fitDialog(&dialog, kSmallDialogSize);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    unit->name = dialog.unitName().trimmed();
    refreshUnits();
    markDirty();
    setStatus(QStringLiteral("已修改单元（未保存）"));
}

void ManagementPage::deleteUnit()
{
    ModalEdit edit(this);
    const Unit *unit = currentUnit();
    if (!unit
        || !confirm(QStringLiteral("删除单元"),
                    QStringLiteral("确定删除单元《%1》吗？").arg(unit->name))) {
        return;
    }
    // currentBook() cannot be null here, because currentUnit() succeeded.
    currentBook()->units.removeAt(m_unitList->currentRow());
    refreshUnits();
    markDirty();
    setStatus(QStringLiteral("已删除单元（未保存）"));
}

void ManagementPage::addLesson()
{
    ModalEdit edit(this);
    Unit *unit = currentUnit();
    if (!unit) {
        setStatus(QStringLiteral("请先新增或选择一个单元"));
        return;
    }
    // The recognition service comes from the context and may be null; the dialog then offers no
    // recognition.
    LessonDialog dialog(m_context->lessonOcr.get(), nullptr, this);
    fitDialog(&dialog, kLessonDialogSize);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    unit->lessons.append(dialog.lesson());
    refreshLessons();
    markDirty();
    setStatus(QStringLiteral("已新增课文（未保存）"));
}

void ManagementPage::editLesson()
{
    ModalEdit edit(this);
    Lesson *lesson = currentLesson();
    if (!lesson)
        return;
    LessonDialog dialog(m_context->lessonOcr.get(), lesson, this);
    fitDialog(&dialog, kLessonDialogSize);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    *lesson = dialog.lesson();
    refreshLessons();
    markDirty();
    setStatus(QStringLiteral("已修改课文（未保存）"));
}

void ManagementPage::deleteLesson()
{
    ModalEdit edit(this);
    const Lesson *lesson = currentLesson();
    if (!lesson
        || !confirm(QStringLiteral("删除课文"),
                    QStringLiteral("确定删除课文《%1》吗？").arg(lesson->name))) {
        return;
    }
    currentUnit()->lessons.removeAt(m_lessonList->currentRow());
    refreshLessons();
    markDirty();
    setStatus(QStringLiteral("已删除课文（未保存）"));
}

// ---- files -----------------------------------------------------------------

void ManagementPage::exportBook()
{
    const Book *book = currentBook();
    if (!book) {
        setStatus(QStringLiteral("没有可导出的书本"));
        return;
    }
    // Suggests the book's name with ".json" as the file name.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出书本"),
                                                      book->name + QStringLiteral(".json"),
                                                      kJsonFilter);
    // An empty path means the user cancelled.
    if (path.isEmpty())
        return;
    // Written aside and moved into place, so a full disk never leaves half
    // a book behind, and a failed write is reported instead of "exported".
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(exportBookJson(*book)) < 0
        || !file.commit()) {
        showWarning(this, QStringLiteral("导出失败"), QStringLiteral("无法写入文件"));
        return;
    }
    setStatus(QStringLiteral("已导出到：%1").arg(path));
}

void ManagementPage::importBook()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("导入书本"), QString(), kJsonFilter);
    if (!path.isEmpty())
        importBookFile(path);
}

void ManagementPage::importBookFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        importBookFile(path);
}

void ManagementPage::importBookFile(const QString &path)
{
    // The guard also covers the overwrite question below, so repository updates wait until the
    // import is finished.
    ModalEdit edit(this);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showWarning(this, QStringLiteral("导入失败"), QStringLiteral("无法读取文件"));
        return;
    }
    // The whole file is read at once; importBookJson's error message is shown as it is.
    const Result<Book> imported = importBookJson(file.readAll());
    if (!imported.ok) {
        showWarning(this, QStringLiteral("导入失败"), imported.error.message);
        return;
    }
    const Book &book = imported.value;
    // Books match by exact name. A confirmed overwrite replaces the whole book, and declining
    // abandons the import.
    for (Book &existing : m_books) {
        if (existing.name != book.name)
            continue;
        if (!confirm(QStringLiteral("书本已存在"),
                     QStringLiteral("已存在《%1》，是否覆盖？").arg(book.name))) {
            return;
        }
        existing = book;
        rebuildBookChooser(book.name);
        markDirty();
        setStatus(QStringLiteral("已导入并覆盖（未保存）"));
        return;
    }
    m_books.append(book);
    rebuildBookChooser(book.name);
    markDirty();
    setStatus(QStringLiteral("已导入书本（未保存）"));
}

// A drag is accepted only if it carries at least one usable JSON file. The status shown before the
// drag is remembered, so it can be restored when the drag leaves or the files are dropped.
void ManagementPage::dragEnterEvent(QDragEnterEvent *event)
{
    const QStringList files = droppedBookFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    m_statusBeforeDrag = m_status->text();
    setStatus(QStringLiteral("松开鼠标即可导入 %1 个书本文件").arg(files.size()));
}

void ManagementPage::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    setStatus(m_statusBeforeDrag);
}

void ManagementPage::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedBookFiles(event->mimeData());
    if (files.isEmpty())
        return;
    // The files are computed again from the drop's own data, and the status from before the drag
    // is restored before the import starts.
    event->acceptProposedAction();
    setStatus(m_statusBeforeDrag);
    // Answer the drop first; the import may ask questions.
    QTimer::singleShot(0, this, [this, files] { importBookFiles(files); });
}

} // namespace bw
