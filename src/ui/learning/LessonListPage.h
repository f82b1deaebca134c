#pragma once

#include "core/Textbook.h"

#include <QWidget>

class QVBoxLayout;

namespace bw {

struct AppContext;
class PageStack;

// The lessons of one unit, each with its title and the ways in: the lesson
// text, dictation and recognition over the lesson.
class LessonListPage : public QWidget {
    Q_OBJECT
public:
    LessonListPage(AppContext *context, PageStack *stack, const Book &book, const Unit &unit,
                   QWidget *parent = nullptr);

private:
    void addLessonCard(QVBoxLayout *cards, const Lesson &lesson);

    AppContext *m_context;
    PageStack *m_stack;
    Book m_book;
    Unit m_unit;
};

} // namespace bw
