#pragma once

#include "core/Textbook.h"

#include <QWidget>

namespace bw {

struct AppContext;
class PageStack;

// One lesson: its title, text, character lists and phrases, exactly as
// stored, with dictation and recognition over the lesson.
class LessonDetailPage : public QWidget {
    Q_OBJECT
public:
    LessonDetailPage(AppContext *context, PageStack *stack, const Book &book, const Unit &unit,
                     const Lesson &lesson, QWidget *parent = nullptr);

private:
    AppContext *m_context;
    PageStack *m_stack;
    Book m_book;
    Unit m_unit;
    Lesson m_lesson;
};

} // namespace bw
