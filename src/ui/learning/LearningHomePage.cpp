/*
 * Lists the account's books as cards and keeps a chooser for the current book in step with the
 * repository. booksChanged rebuilds the cards and the chooser, while currentBookChanged only
 * refills the chooser. A choice made in the chooser goes back to the repository through
 * chooseBook. Each card's buttons push a unit list or open dictation or recognition for the whole
 * book. With no books, the page offers management through managementRequested.
 */
#include "ui/learning/LearningHomePage.h"

#include "app/context/AppContext.h"
#include "core/Scope.h"
#include "core/TextbookText.h"
#include "core/repository/BookRepository.h"
#include "kit/ChoiceViewCombo.h"
#include "ui/PageParts.h"
#include "ui/PageStack.h"
#include "ui/learning/PracticeLaunch.h"
#include "ui/learning/UnitListPage.h"
#include "ui/worksheet/WorksheetPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace bw {

LearningHomePage::LearningHomePage(AppContext *context, PageStack *stack, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(stack)
{
    setObjectName(QStringLiteral("learningHome"));
    setRole(this, "page");

    // Filled only by syncChooser. Each entry holds the book name as both its text and its data.
    m_chooser = new Panelcraft::ChoiceViewCombo(this);
    m_chooser->setObjectName(QStringLiteral("currentBookChoice"));
    m_chooser->setMinimumWidth(220);
    m_chooser->setAccessibleName(QStringLiteral("当前书"));
    auto *refresh = makeButton(QStringLiteral("刷新"), ButtonRole::Secondary, this);
    refresh->setObjectName(QStringLiteral("refreshBooksButton"));
    auto *worksheet = makeButton(QStringLiteral("出题"), ButtonRole::Secondary, this);
    worksheet->setObjectName(QStringLiteral("worksheetEntryButton"));

    auto *chooserRow = new QHBoxLayout;
    chooserRow->addWidget(new QLabel(QStringLiteral("当前书"), this));
    chooserRow->addWidget(m_chooser);
    chooserRow->addWidget(refresh);
    chooserRow->addWidget(worksheet);
    chooserRow->addStretch(1);

    m_status = makeMetaLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("learningStatus"));

    ScrollContent scroll = makeScrollContent(this);
    m_cards = scroll.layout;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 12);
    layout->setSpacing(10);
    layout->addWidget(makeHeading(QStringLiteral("选书"), this));
    layout->addLayout(chooserRow);
    layout->addWidget(m_status);
    layout->addWidget(scroll.area, 1);

    BookRepository *books = m_context->books.get();
    // A refreshed book list rebuilds every card, while a new current book only refills the
    // chooser.
    connect(books, &BookRepository::booksChanged, this, &LearningHomePage::rebuild);
    connect(books, &BookRepository::currentBookChanged, this, &LearningHomePage::syncChooser);
    // Only the user's choices reach chooseBook, because syncChooser blocks this signal while it
    // refills.
    connect(m_chooser, &Panelcraft::ChoiceViewContract::currentIndexChanged, this,
            &LearningHomePage::chooseBook);
    connect(refresh, &QPushButton::clicked, this, &LearningHomePage::reload);
    connect(worksheet, &QPushButton::clicked, this, &LearningHomePage::openWorksheet);
    // The first fill uses whatever book list the repository already holds.
    rebuild();
}

void LearningHomePage::reload()
{
    m_status->setText(QStringLiteral("正在加载书目…"));
    // On success the repository's booksChanged has rebuilt the page already.
    QPointer<LearningHomePage> self(this);
    // Only a failure is reported here, and only while the page still exists.
    m_context->books->refresh([self](Result<bool> result) {
        if (self && !result.ok)
            self->m_status->setText(QStringLiteral("加载书目失败：%1").arg(result.error.message));
    });
}

void LearningHomePage::rebuild()
{
    // Cards are rebuilt from scratch. The final stretch keeps them at the top of the scroll area.
    clearLayout(m_cards);
    syncChooser();
    const QList<Book> &books = m_context->books->books();
    if (books.isEmpty()) {
        m_status->setText(QStringLiteral("还没有教材。去“管理”里创建一本书吧。"));
        addEmptyCard();
    } else {
        m_status->clear();
        for (const Book &book : books)
            addBookCard(book);
    }
    m_cards->addStretch(1);
}

void LearningHomePage::syncChooser()
{
    // Without the blocker, refilling would emit currentIndexChanged and call setCurrentBook. That
    // would emit currentBookChanged and run syncChooser again.
    const QSignalBlocker blocker(m_chooser);
    m_chooser->clear();
    const QString current = m_context->books->currentBookName();
    int currentIndex = -1;
    for (const Book &book : m_context->books->books()) {
        // With duplicate names the first match wins. If no book matches, setCurrentIndex is not
        // called.
        if (currentIndex < 0 && book.name == current)
            currentIndex = m_chooser->count();
        // chooseBook reads the name back from the item data, not from the display text.
        m_chooser->addItem(book.name, book.name);
    }
    if (currentIndex >= 0)
        m_chooser->setCurrentIndex(currentIndex);
    // Long book names do not fit the chooser; the full name is a hover away.
    m_chooser->setToolTip(m_chooser->currentText());
}

void LearningHomePage::chooseBook(int index)
{
    // An index of -1, as sent when the chooser is emptied, selects nothing.
    if (index < 0)
        return;
    const QString name = m_chooser->currentData().toString();
    // Items without a name are never set as current.
    if (!name.isEmpty())
        m_context->books->setCurrentBook(name);
}

void LearningHomePage::openWorksheet()
{
    // Pushes a new worksheet page with its title.
    m_stack->push(new WorksheetPage(m_context, m_stack), QStringLiteral("出题 · 练习卷"));
}

void LearningHomePage::addBookCard(const Book &book)
{
    Card card = makeCard();
    card.frame->setObjectName(QStringLiteral("bookCard"));
    // The card carries its book's name as a property, next to its object name.
    card.frame->setProperty("bookName", book.name);
    card.layout->addWidget(makeCardTitle(book.name, card.frame));
    const QString outline = bookOutline(book);
    QLabel *outlineLabel = makeMetaLabel(outline, card.frame);
    outlineLabel->setVisible(!outline.isEmpty()); // a book without units
    card.layout->addWidget(outlineLabel);

    auto *enter = makeButton(QStringLiteral("进入单元"), ButtonRole::Primary, card.frame);
    auto *dictate = makeButton(QStringLiteral("听写写字表"), ButtonRole::Secondary, card.frame);
    auto *recognise = makeButton(QStringLiteral("辨认识字表"), ButtonRole::Secondary, card.frame);
    card.layout->addLayout(makeButtonRow({enter, dictate, recognise}));
    m_cards->addWidget(card.frame);

    // Each lambda captures the book by value, so its buttons act on the book as it was when the
    // card was built. A later change to the list rebuilds the cards through booksChanged.
    connect(enter, &QPushButton::clicked, this, [this, book] {
        m_stack->push(new UnitListPage(m_context, m_stack, book), book.name);
    });
    connect(dictate, &QPushButton::clicked, this,
            [this, book] { openDictation(m_context, m_stack, Scope::forBook(book)); });
    connect(recognise, &QPushButton::clicked, this, [this, book] {
        openRecognition(m_context, m_stack, Scope::forBook(book), CharacterSource::Reading);
    });
}

void LearningHomePage::addEmptyCard()
{
    Card card = makeCard();
    card.layout->addWidget(makeMetaLabel(QStringLiteral("当前账号下没有书目。"), card.frame));
    auto *create = makeButton(QStringLiteral("去管理创建"), ButtonRole::Primary, card.frame);
    create->setObjectName(QStringLiteral("goManagementButton"));
    card.layout->addLayout(makeButtonRow({create}));
    m_cards->addWidget(card.frame);
    // The button only forwards to managementRequested. Whatever receives that signal decides where
    // to go.
    connect(create, &QPushButton::clicked, this, &LearningHomePage::managementRequested);
}

} // namespace bw
