/*
 * Holds the account's book list, fetched through IApiClient, and the name of the current book,
 * which is stored per user in SettingsStore. refresh and saveAll send requests whose replies
 * arrive through callbacks guarded by QPointer, so a reply that comes after the repository is
 * destroyed is dropped. Successful replies go through replaceBooks, which stores the list, picks
 * the current book again and emits booksChanged. Failed replies go through acceptReply, which
 * emits authExpired for Unauthorized errors.
 */
#include "BookRepository.h"

#include "app/SettingsStore.h"
#include "core/BookJson.h"
#include "net/IApiClient.h"

#include <QPointer>

#include <utility>

namespace bw {

BookRepository::BookRepository(IApiClient *api, SettingsStore *settings, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_settings(settings)
{
}

namespace {

void finish(const Callback<bool> &callback, Result<bool> result)
{
    if (callback)
        callback(std::move(result));
}

} // namespace

void BookRepository::refresh(Callback<bool> callback)
{
    // A refresh asked for while one is on its way shares that request's
    // answer: pages that load together (after signing in) cost one request
    // and one booksChanged.
    m_refreshCallbacks.append(std::move(callback));
    // Only the first queued callback starts a request; later callbacks wait in the list until
    // finishRefresh answers them all.
    if (m_refreshCallbacks.size() > 1)
        return;
    QPointer<BookRepository> self(this);
    m_api->getBooks([self](Result<QByteArray> reply) {
        if (self)
            self->finishRefresh(reply);
    });
}

void BookRepository::finishRefresh(const Result<QByteArray> &reply)
{
    // The list is taken and cleared before any callback runs, so a callback that calls refresh
    // again starts a new request instead of joining the finished one.
    const QList<Callback<bool>> callbacks = std::exchange(m_refreshCallbacks, {});
    Result<bool> outcome = Result<bool>::success(true);
    // An empty callback is passed because all queued callbacks are answered together below;
    // acceptReply still emits authExpired.
    if (!acceptReply(reply.ok, reply.error, {})) {
        outcome = Result<bool>::failure(reply.error);
    } else {
        const Result<QList<Book>> parsed = booksFromServerJson(reply.value);
        // A reply that fails to parse leaves the stored books unchanged and emits no signal.
        if (parsed.ok)
            replaceBooks(parsed.value);
        else
            outcome = Result<bool>::failure(parsed.error);
    }
    for (const Callback<bool> &callback : callbacks)
        finish(callback, outcome);
}

void BookRepository::saveAll(const QList<Book> &books, Callback<bool> callback)
{
    QPointer<BookRepository> self(this);
    // books is captured by value, so the list stored on success is the one that was sent, even if
    // the caller's list changes in the meantime.
    m_api->saveBooks(books, [self, books, callback = std::move(callback)](Result<bool> reply) {
        if (!self || !self->acceptReply(reply.ok, reply.error, callback))
            return;
        self->replaceBooks(books);
        finish(callback, Result<bool>::success(true));
    });
}

bool BookRepository::acceptReply(bool ok, const AppError &error, const Callback<bool> &callback)
{
    if (ok)
        return true;
    if (error.kind == ErrorKind::Unauthorized)
        emit authExpired();
    finish(callback, Result<bool>::failure(error));
    return false;
}

void BookRepository::replaceBooks(const QList<Book> &books)
{
    m_books = books;
    syncCurrentBook();
    emit booksChanged();
}

std::optional<Book> BookRepository::findBook(const QString &name) const
{
    for (const Book &book : m_books) {
        if (book.name == name)
            return book;
    }
    return std::nullopt;
}

bool BookRepository::contains(const QString &name) const
{
    for (const Book &book : m_books) {
        if (book.name == name)
            return true;
    }
    return false;
}

void BookRepository::syncCurrentBook()
{
    const QString user = m_settings->lastUserName();
    QString wanted = m_settings->currentBook(user);
    // When the remembered book is gone, the first book is used instead, or no book when the list
    // is empty. This choice is written to the settings but not saved, unlike in setCurrentBook.
    if (!contains(wanted))
        wanted = m_books.isEmpty() ? QString() : m_books.first().name;
    // No signal is sent when the choice is unchanged, so a refresh that returns the same books
    // emits only booksChanged.
    if (wanted == m_currentBookName)
        return;
    m_currentBookName = wanted;
    if (!wanted.isEmpty())
        m_settings->setCurrentBook(user, wanted);
    emit currentBookChanged(m_currentBookName);
}

void BookRepository::setCurrentBook(const QString &name)
{
    // Names that are not in the list are ignored, as is the book that is already current.
    if (!contains(name) || name == m_currentBookName)
        return;
    m_currentBookName = name;
    m_settings->setCurrentBook(m_settings->lastUserName(), name);
    m_settings->save();
    emit currentBookChanged(name);
}

void BookRepository::clear()
{
    m_books.clear();
    m_currentBookName.clear();
    // replaceBooks announces the current book first; clear emits booksChanged first, and emits
    // currentBookChanged even when no book was current.
    emit booksChanged();
    emit currentBookChanged(QString());
}

} // namespace bw
