/*
 * Keeps the pages in a list mirrored by a stacked widget: push and pop change both together, and
 * each change emits the current title and whether going back is possible.
 */
#include "ui/PageStack.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace bw {

namespace {
const char *const kPageTitleProperty = "pageTitle";
}

PageStack::PageStack(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
{
    // Only a holder of pages: it paints nothing of its own.
    setProperty("role", QStringLiteral("bare"));
    m_stack->setProperty("role", QStringLiteral("bare"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack);
}

void PageStack::push(QWidget *page, const QString &title)
{
    if (!page)
        return;
    // The title is kept on the page itself so pop can restore it when this page is on top again.
    page->setProperty(kPageTitleProperty, title);
    m_pages.append(page);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_title = title;
    announce();
}

void PageStack::pop()
{
    if (m_pages.size() < 2)
        return;
    QWidget *popped = m_pages.takeLast();
    m_stack->removeWidget(popped);
    popped->deleteLater();

    QWidget *top = m_pages.last();
    m_stack->setCurrentWidget(top);
    // A page's own window title wins over the title it was pushed with.
    m_title = top->windowTitle();
    if (m_title.isEmpty())
        m_title = top->property(kPageTitleProperty).toString();
    announce();
}

void PageStack::announce()
{
    emit titleChanged(m_title);
    // Going back is possible from depth 2 upward.
    emit backAvailableChanged(m_pages.size() > 1);
}

} // namespace bw
