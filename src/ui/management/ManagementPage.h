#pragma once

#include "core/Textbook.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;

namespace bw {

struct AppContext;

// Where a parent edits the account's books, units and lessons. Edits go to a
// working copy; "保存" sends the whole list to the server after validation.
// Every edit also writes a local draft of the edited book, which is offered
// back after the next load, and deleting a book first writes a backup.
class ManagementPage : public QWidget {
    Q_OBJECT

public:
    // With loadNow the page loads the books at once; the main window passes
    // false and calls reload() after each login.
    explicit ManagementPage(AppContext *context, QWidget *parent = nullptr, bool loadNow = true);

    void reload();
    // Validates and saves the whole working copy; asks first with confirm.
    void saveNow(bool confirm);
    bool hasUnsavedChanges() const { return m_dirty; }
    // Imports book files one after the other, as "导入" does with one.
    void importBookFiles(const QStringList &paths);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildLayout();
    QWidget *buildListPane(const QString &title, QListWidget *list, QPushButton *add,
                           QPushButton *edit, QPushButton *remove);
    void connectSignals();

    // Selection.
    Book *currentBook();
    Unit *currentUnit();
    Lesson *currentLesson();
    int currentBookIndex() const;

    void rebuildBookChooser(const QString &name);
    void refreshUnits();
    void refreshLessons();
    void updateButtons();
    void markDirty();
    void clearDirty();
    void setDirtyText(const QString &text);
    void setStatus(const QString &text);

    // Loading and drafts.
    void applyLoadedBooks();
    void offerDraft();
    void useRestoredDraft(const QString &name, const Book &draft);
    QString accountKey() const;
    QString draftKey(const QString &bookName) const;

    // Edits.
    void addBook();
    void editBook();
    void deleteBook();
    void addUnit();
    void editUnit();
    void deleteUnit();
    void addLesson();
    void editLesson();
    void deleteLesson();
    bool confirm(const QString &title, const QString &text);
    // Held while a dialog or question of an edit is open: the working copy
    // must not be replaced under the edit (replies keep arriving meanwhile).
    class ModalEdit;
    void applyDeferredLoad();
    bool isBookNameTaken(const QString &name, int exceptIndex) const;

    // Files.
    void importBook();
    void importBookFile(const QString &path);
    void exportBook();

    AppContext *m_context;
    QList<Book> m_books;
    bool m_dirty = false;
    bool m_suppress = false;
    int m_openEdits = 0;
    bool m_loadDeferred = false;
    int m_editCount = 0; // tells a load or save whether edits came in while it ran
    QSet<QString> m_askedDraftKeys;
    QHash<QString, Book> m_restoredDrafts;

    QComboBox *m_bookCombo = nullptr;
    QListWidget *m_unitList = nullptr;
    QListWidget *m_lessonList = nullptr;
    QSplitter *m_splitter = nullptr;
    QLabel *m_dirtyLabel = nullptr;
    QLabel *m_status = nullptr;
    QString m_statusBeforeDrag;
    QPushButton *m_addBook = nullptr;
    QPushButton *m_editBook = nullptr;
    QPushButton *m_deleteBook = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_addUnit = nullptr;
    QPushButton *m_editUnit = nullptr;
    QPushButton *m_deleteUnit = nullptr;
    QPushButton *m_addLesson = nullptr;
    QPushButton *m_editLesson = nullptr;
    QPushButton *m_deleteLesson = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace bw
