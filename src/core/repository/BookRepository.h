#pragma once

#include "core/Result.h"
#include "core/Textbook.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace bw {

class IApiClient;
class SettingsStore;

// The account's books as fetched from the server, and which of them is
// current for the signed-in user. Every change is announced by a signal;
// a request the server refuses for the session raises authExpired.
class BookRepository : public QObject {
    Q_OBJECT

public:
    BookRepository(IApiClient *api, SettingsStore *settings, QObject *parent = nullptr);

    // Fetches the list from the server. The callback may be empty. Calls made
    // while a fetch is on its way wait for that fetch's answer.
    void refresh(Callback<bool> callback = {});
    // Replaces the server's list with the given one. The callback may be empty.
    void saveAll(const QList<Book> &books, Callback<bool> callback = {});

    const QList<Book> &books() const { return m_books; }
    QString currentBookName() const { return m_currentBookName; }
    std::optional<Book> findBook(const QString &name) const;

    void setCurrentBook(const QString &name);
    void clear();

signals:
    void booksChanged();
    void currentBookChanged(const QString &name);
    void authExpired();

private:
    // A failed server reply: announces a rejected session, then calls back.
    // Returns whether the reply succeeded.
    bool acceptReply(bool ok, const AppError &error, const Callback<bool> &callback);
    void finishRefresh(const Result<QByteArray> &reply);
    void replaceBooks(const QList<Book> &books);
    void syncCurrentBook();
    bool contains(const QString &name) const;

    IApiClient *m_api;
    SettingsStore *m_settings;
    QList<Book> m_books;
    QString m_currentBookName;
    QList<Callback<bool>> m_refreshCallbacks; // of the fetch on its way
};

} // namespace bw
