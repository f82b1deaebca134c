/*
 * Shows the signed-in account's books from the book repository as a tree of books, units and
 * lessons, with each lesson's writing words alongside. reload asks the repository to refresh and
 * reports the outcome on the status line. The tree is rebuilt only when the repository signals
 * that the books or the current book changed, so it follows every change whatever started it. The
 * constructor loads nothing; the heading is filled in by reload.
 */
#include "BookOverviewPage.h"

#include "app/context/AppContext.h"
#include "core/repository/BookRepository.h"
#include "net/AuthService.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace bw {

BookOverviewPage::BookOverviewPage(AppContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setProperty("role", QStringLiteral("page"));

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("booksHeading"));
    m_heading->setProperty("role", QStringLiteral("pageHeading"));
    auto *refresh = new QPushButton(QStringLiteral("刷新"), this);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setProperty("role", QStringLiteral("secondary"));
    auto *manage = new QPushButton(QStringLiteral("管理书本"), this);
    manage->setObjectName(QStringLiteral("manageBooksButton"));
    manage->setProperty("role", QStringLiteral("secondary"));
    auto *header = new QHBoxLayout;
    header->addWidget(m_heading, 1);
    header->addWidget(refresh);
    header->addWidget(manage);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("bookTree"));
    m_tree->setHeaderLabels({QStringLiteral("书本 / 单元 / 课文"), QStringLiteral("写字表")});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("booksStatus"));
    m_status->setProperty("role", QStringLiteral("metaSecondary"));
    m_status->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addLayout(header);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_status);

    // The button runs the same reload a caller would start.
    connect(refresh, &QPushButton::clicked, this, &BookOverviewPage::reload);
    connect(manage, &QPushButton::clicked, this, &BookOverviewPage::managementRequested);
    // Both signals lead to a full rebuild, since the current book's mark depends on the list as
    // well as on the choice.
    connect(context->books.get(), &BookRepository::booksChanged, this,
            &BookOverviewPage::rebuildTree);
    connect(context->books.get(), &BookRepository::currentBookChanged, this,
            &BookOverviewPage::rebuildTree);
}

void BookOverviewPage::reload()
{
    m_heading->setText(QStringLiteral("%1 的书本").arg(m_context->auth->userName()));
    m_status->setText(QStringLiteral("正在加载书本…"));
    // QPointer lets the callback notice that the page was destroyed before the reply arrived, and
    // then do nothing.
    QPointer<BookOverviewPage> self(this);
    m_context->books->refresh([self](Result<bool> result) {
        if (!self)
            return;
        // Only the status line is set here; the tree follows from the repository's own signals.
        if (!result.ok)
            self->m_status->setText(QStringLiteral("加载失败：%1").arg(result.error.message));
        else if (self->m_context->books->books().isEmpty())
            self->m_status->setText(QStringLiteral("这个账号还没有书本，可以在管理页新建。"));
        else
            self->m_status->setText(QStringLiteral("共 %1 本书").arg(self->m_context->books->books().size()));
    });
}

void BookOverviewPage::rebuildTree()
{
    // Clearing deletes every item, so any expansion the user made is lost and only the current
    // book is opened again.
    m_tree->clear();
    const QString current = m_context->books->currentBookName();
    for (const Book &book : m_context->books->books()) {
        auto *bookItem = new QTreeWidgetItem(m_tree, {book.name});
        QFont font = bookItem->font(0);
        // The current book is found by name, so books sharing that name are all shown bold and
        // expanded.
        font.setBold(book.name == current);
        bookItem->setFont(0, font);
        for (const Unit &unit : book.units) {
            auto *unitItem = new QTreeWidgetItem(bookItem, {unit.name});
            for (const Lesson &lesson : unit.lessons) {
                // For example, a lesson whose title is empty or equal to its name shows just the
                // name; otherwise it shows "name · title".
                const QString label = lesson.title.isEmpty() || lesson.title == lesson.name
                    ? lesson.name
                    : QStringLiteral("%1 · %2").arg(lesson.name, lesson.title);
                // The second column shows the lesson's writing words as a single string.
                new QTreeWidgetItem(unitItem, {label, lesson.writingWords});
            }
        }
        bookItem->setExpanded(book.name == current);
    }
}

} // namespace bw
