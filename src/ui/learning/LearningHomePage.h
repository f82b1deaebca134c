#pragma once

#include "core/Textbook.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace Panelcraft {
class ChoiceViewCombo;
}

namespace bw {

struct AppContext;
class PageStack;

// The root of the learning area: the account's books as cards, each with the
// way to its units and dictation and recognition over the whole book, the
// current-book chooser, and the entry to the worksheets.
class LearningHomePage : public QWidget {
    Q_OBJECT
public:
    LearningHomePage(AppContext *context, PageStack *stack, QWidget *parent = nullptr);

    // Fetches the books from the server again.
    void reload();

signals:
    // The pupil asked to create a book on the management page.
    void managementRequested();

private:
    void rebuild();
    void syncChooser();
    void chooseBook(int index);
    void openWorksheet();
    void addBookCard(const Book &book);
    void addEmptyCard();

    AppContext *m_context;
    PageStack *m_stack;
    Panelcraft::ChoiceViewCombo *m_chooser = nullptr;
    QLabel *m_status = nullptr;
    QVBoxLayout *m_cards = nullptr;
};

} // namespace bw
