/*
 * Builds the read-only page for one lesson: a scrolling column with the lesson's heading, the book
 * and unit line, its optional title and each non-empty text field, followed by three practice
 * buttons. Each button opens a practice page through the shared launch helpers. All three use one
 * scope, built once from the page's own copies of the book, unit and lesson, so the page keeps no
 * further state after construction.
 */
#include "ui/learning/LessonDetailPage.h"

#include "core/Scope.h"
#include "ui/PageParts.h"
#include "ui/learning/PracticeLaunch.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {

LessonDetailPage::LessonDetailPage(AppContext *context, PageStack *stack, const Book &book,
                                   const Unit &unit, const Lesson &lesson, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(stack)
    , m_book(book)
    , m_unit(unit)
    , m_lesson(lesson)
{
    setObjectName(QStringLiteral("lessonDetailPage"));
    setRole(this, "page");
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The scroll area fills the page because the outer margins are zero. The 22-pixel margins and
    // 10-pixel spacing apply inside the scrolled content.
    ScrollContent scroll = makeScrollContent(this, QMargins(22, 22, 22, 22), 10);
    outer->addWidget(scroll.area);

    QVBoxLayout *layout = scroll.layout;
    QWidget *content = scroll.content;
    layout->addWidget(makeHeading(m_lesson.name, content));
    layout->addWidget(makeMetaLabel(m_book.name + QStringLiteral(" · ") + m_unit.name, content));
    if (!m_lesson.title.isEmpty()) {
        QLabel *title = makeCardTitle(m_lesson.title, content);
        title->setWordWrap(true);
        layout->addWidget(title);
    }
    // Empty fields are skipped instead of being shown as a bare prefix. The lesson text itself is
    // passed an empty prefix, so it appears on its own.
    const auto addText = [&](const QString &prefix, const QString &text) {
        if (!text.isEmpty())
            layout->addWidget(makeMetaLabel(prefix + text, content));
    };
    addText(QString(), m_lesson.content);
    addText(QStringLiteral("写字表："), m_lesson.writingWords);
    addText(QStringLiteral("识字表："), m_lesson.readingWords);
    addText(QStringLiteral("积累："), m_lesson.accumulation);

    auto *dictate = makeButton(QStringLiteral("听写写字表"), ButtonRole::Primary, content);
    auto *recognise = makeButton(QStringLiteral("辨认识字表"), ButtonRole::Secondary, content);
    auto *recogniseAll = makeButton(QStringLiteral("辨认全部字"), ButtonRole::Secondary, content);
    layout->addLayout(makeButtonRow({dictate, recognise, recogniseAll}));
    layout->addStretch(1);

    // The scope is computed once and each lambda captures it by value, so a click does not rebuild
    // it. The connections use this page as context, so they end with the page.
    const Scope scope = Scope::forLesson(m_book, m_unit.id, m_lesson);
    connect(dictate, &QPushButton::clicked, this,
            [this, scope] { openDictation(m_context, m_stack, scope); });
    connect(recognise, &QPushButton::clicked, this, [this, scope] {
        openRecognition(m_context, m_stack, scope, CharacterSource::Reading);
    });
    // Unlike the middle button, this one practises every character of the lesson text, not only
    // the reading list.
    connect(recogniseAll, &QPushButton::clicked, this, [this, scope] {
        openRecognition(m_context, m_stack, scope, CharacterSource::Text);
    });
}

} // namespace bw
