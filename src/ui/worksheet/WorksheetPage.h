#pragma once

#include "core/Result.h"
#include "worksheet/WorksheetTypes.h"

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace Panelcraft {
class ChoiceViewCombo;
}

namespace bw {

struct AppContext;
class PageStack;
class WorksheetService;

// 出题: the user ticks books, units or lessons, chooses the character classes,
// the number of questions and the question type, generates a worksheet,
// looks at it and exports the question and answer sheets. The page owns the
// worksheet service it generates with.
class WorksheetPage : public QWidget {
    Q_OBJECT
public:
    // Asks the user for the export folder; an empty result means cancelled.
    using FolderChooser = std::function<QString(QWidget *parent)>;

    // context may be null: the page then has no books and no word bank.
    WorksheetPage(AppContext *context, PageStack *stack, QWidget *parent = nullptr);
    ~WorksheetPage() override;

    // Writes the four files of the current worksheet into the folder.
    Result<void> exportTo(const QString &folder);
    // The export button: asks for a folder, exports, reports in the status.
    void exportWorksheet();
    void generate();
    // Stops a generation still waiting for its words.
    void cancelGeneration();

    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    bool hasDocument() const { return m_hasDocument; }
    const WorksheetDocument &document() const { return m_document; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    QWidget *buildScopeColumn();
    QWidget *buildPreviewColumn();
    void reloadTree();
    void onBooksChanged();
    void onTreeItemChanged(QTreeWidgetItem *item, int column);
    void onOptionsChanged();
    void onDocument(const WorksheetDocument &document);
    void onProgress(int done, int total);
    void dropDocument();
    void setBusy(bool busy);
    void setGenerateEnabled(bool enabled);
    void refreshWordModelLabel();
    void setStatus(const QString &text);

    AppContext *m_context;
    PageStack *m_stack;
    WorksheetService *m_service = nullptr;
    WorksheetDocument m_document;
    bool m_hasDocument = false;
    bool m_busy = false;
    bool m_updating = false;
    FolderChooser m_chooseFolder;

    QTreeWidget *m_tree = nullptr;
    QCheckBox *m_writingCheck = nullptr;
    QCheckBox *m_readingCheck = nullptr;
    QCheckBox *m_textCheck = nullptr;
    QListWidget *m_preview = nullptr;
    QSpinBox *m_countSpin = nullptr;
    Panelcraft::ChoiceViewCombo *m_typeCombo = nullptr;
    QLabel *m_wordModelLabel = nullptr;
    QPushButton *m_generateButton = nullptr;
    QPushButton *m_regenerateButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace bw
