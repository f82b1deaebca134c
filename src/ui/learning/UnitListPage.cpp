/*
 * Lists a book's units as browsing cards, each summarised by unitOutline. Each card has buttons to
 * go on to the unit's lesson list or to start dictation or reading-list recognition over the whole
 * unit. The page holds a copy of the book, and each handler captures another copy together with
 * its unit.
 */
#include "ui/learning/UnitListPage.h"

#include "core/Scope.h"
#include "core/TextbookText.h"
#include "ui/PageParts.h"
#include "ui/PageStack.h"
#include "ui/learning/BrowsingFrame.h"
#include "ui/learning/LessonListPage.h"
#include "ui/learning/PracticeLaunch.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

UnitListPage::UnitListPage(AppContext *context, PageStack *stack, const Book &book,
                           QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(stack)
    , m_book(book)
{
    setObjectName(QStringLiteral("unitListPage"));
    QVBoxLayout *cards = buildBrowsingFrame(this, m_book.name, QStringLiteral("选择单元"));
    // An empty book shows a note in place of cards; the stretch below still packs the content at
    // the top.
    if (m_book.units.isEmpty())
        cards->addWidget(makeMetaLabel(QStringLiteral("这本书还没有单元。")));
    for (const Unit &unit : m_book.units)
        addUnitCard(cards, unit);
    cards->addStretch(1);
}

void UnitListPage::addUnitCard(QVBoxLayout *cards, const Unit &unit)
{
    auto *enter = makeButton(QStringLiteral("进入课文"), ButtonRole::Primary);
    auto *dictate = makeButton(QStringLiteral("听写写字表"), ButtonRole::Secondary);
    auto *recognise = makeButton(QStringLiteral("辨认识字表"), ButtonRole::Secondary);
    addBrowsingCard(cards, unit.name, unitOutline(unit), {enter, dictate, recognise});

    // The handlers capture by value, so each one keeps its own book and unit.
    const Book book = m_book;
    connect(enter, &QPushButton::clicked, this, [this, book, unit] {
        // The lesson list is pushed under the unit's name as its title.
        m_stack->push(new LessonListPage(m_context, m_stack, book, unit), unit.name);
    });
    connect(dictate, &QPushButton::clicked, this, [this, book, unit] {
        // The scope is built at click time from the captured copies and covers the whole unit.
        openDictation(m_context, m_stack, Scope::forUnit(book, unit));
    });
    connect(recognise, &QPushButton::clicked, this, [this, book, unit] {
        openRecognition(m_context, m_stack, Scope::forUnit(book, unit), CharacterSource::Reading);
    });
}

} // namespace bw
