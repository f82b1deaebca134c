#pragma once

#include "core/Textbook.h"

#include <QWidget>

class QVBoxLayout;

namespace bw {

struct AppContext;
class PageStack;

// The units of one book, each with its lessons in brief and the ways in:
// its lessons, dictation and recognition over the whole unit. Shows the
// book as it was when the page opened.
class UnitListPage : public QWidget {
    Q_OBJECT
public:
    UnitListPage(AppContext *context, PageStack *stack, const Book &book,
                 QWidget *parent = nullptr);

private:
    void addUnitCard(QVBoxLayout *cards, const Unit &unit);

    AppContext *m_context;
    PageStack *m_stack;
    Book m_book;
};

} // namespace bw
