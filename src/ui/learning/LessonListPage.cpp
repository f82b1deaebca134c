/*
 * Lists a unit's lessons as browsing cards, each with three buttons. One pushes the lesson's
 * detail page onto the page stack; the other two start dictation or reading-list recognition
 * scoped to that lesson. The page holds copies of the book and unit, and every handler captures
 * copies of its own, so the cards do not depend on the objects passed to the constructor.
 */
#include "ui/learning/LessonListPage.h"

#include "core/Scope.h"
#include "ui/PageParts.h"
#include "ui/PageStack.h"
#include "ui/learning/BrowsingFrame.h"
#include "ui/learning/LessonDetailPage.h"
#include "ui/learning/PracticeLaunch.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

LessonListPage::LessonListPage(AppContext *context, PageStack *stack, const Book &book,
                               const Unit &unit, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(stack)
    , m_book(book)
    , m_unit(unit)
{
    setObjectName(QStringLiteral("lessonListPage"));
    QVBoxLayout *cards =
        buildBrowsingFrame(this, m_unit.name, m_book.name + QStringLiteral(" · 选择课文"));
    // An empty unit shows a note in place of cards; the stretch added below still packs the
    // content at the top.
    if (m_unit.lessons.isEmpty())
        cards->addWidget(makeMetaLabel(QStringLiteral("这个单元还没有课文。")));
    for (const Lesson &lesson : m_unit.lessons)
        addLessonCard(cards, lesson);
    cards->addStretch(1);
}

void LessonListPage::addLessonCard(QVBoxLayout *cards, const Lesson &lesson)
{
    auto *view = makeButton(QStringLiteral("查看课文"), ButtonRole::Primary);
    auto *dictate = makeButton(QStringLiteral("听写"), ButtonRole::Secondary);
    auto *recognise = makeButton(QStringLiteral("识字"), ButtonRole::Secondary);
    addBrowsingCard(cards, lesson.name, lesson.title, {view, dictate, recognise});

    // Local copies let the lambdas capture book and unit by value alongside the lesson, instead of
    // going through this for the members.
    const Book book = m_book;
    const Unit unit = m_unit;
    connect(view, &QPushButton::clicked, this, [this, book, unit, lesson] {
        // The detail page is pushed under the lesson's name as its title.
        m_stack->push(new LessonDetailPage(m_context, m_stack, book, unit, lesson), lesson.name);
    });
    connect(dictate, &QPushButton::clicked, this, [this, book, unit, lesson] {
        openDictation(m_context, m_stack, Scope::forLesson(book, unit.id, lesson));
    });
    connect(recognise, &QPushButton::clicked, this, [this, book, unit, lesson] {
        openRecognition(m_context, m_stack, Scope::forLesson(book, unit.id, lesson),
                        CharacterSource::Reading);
    });
}

} // namespace bw
