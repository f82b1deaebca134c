#pragma once

#include "server/PackedBookList.h"
#include "server/ServerStore.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

namespace bw::server {

// The whole book list reply of one stored version, ready to send: gzip
// framed once around the stored stream, the plain form unpacked on first
// use. Shared, never copied, by every request that sends it.
class BookReply {
public:
    // The reply for a stored list; version may be filled in before the
    // reply is shared.
    static std::shared_ptr<BookReply> forList(qint64 version, const PackedBookList &packed);
    // The reply of an account that has never saved.
    static std::shared_ptr<const BookReply> none();

    qint64 version = 0;
    QByteArray digest;
    QByteArray entityTag;

    const QByteArray &gzip() const { return m_gzip; }
    QByteArray plain() const;
    // What keeping it costs, with the plain form made.
    qint64 cost() const { return m_gzip.size() + m_plainSize; }
    BookListStamp stamp() const { return {version, digest}; }

private:
    static std::shared_ptr<BookReply> emptyList();

    QByteArray m_gzip;
    qint64 m_plainSize = 0;
    mutable QMutex m_mutex;
    mutable QByteArray m_plain;
};

// Ready replies of the accounts used last, within a bound on their bytes.
// A reply is handed out only for the version the store says is current, so
// changes made elsewhere (the command line, another server on the same
// database) are never hidden by it. Shared by all threads.
class BookReplyCache {
public:
    explicit BookReplyCache(qint64 maxBytes) : m_maxBytes(maxBytes) {}

    std::shared_ptr<const BookReply> find(const QString &user, const BookListStamp &current);
    void put(const QString &user, std::shared_ptr<const BookReply> reply);

private:
    struct Entry {
        std::shared_ptr<const BookReply> reply;
        quint64 lastUse = 0;
    };

    void evictOverBound();

    const qint64 m_maxBytes;
    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
};

} // namespace bw::server
