/*
 * Builds compressed replies that carry a book list and keeps one per user in a cache bounded by
 * total cost. A reply stores the gzip bytes and inflates the plain body only on first demand,
 * under its own mutex. The cache returns a user's entry only while its stamp still matches the
 * caller's current one, and evicts least recently used entries once the summed cost passes the
 * bound.
 */
#include "server/BookReplyCache.h"

#include "server/HttpExchange.h"

#include <QJsonArray>
#include <QMutexLocker>

namespace bw::server {

namespace {

// The reply envelope around {"Books": list}, as okReplyRaw writes it.
const QByteArray kPrefix = QByteArrayLiteral("{\"status\":\"ok\",\"message\":\"\",\"data\":{\"Books\":");
const QByteArray kSuffix = QByteArrayLiteral("}}");

} // namespace

std::shared_ptr<BookReply> BookReply::forList(qint64 version, const PackedBookList &packed)
{
    // A list whose digest equals the empty list's gets a fresh empty reply rather than the shared
    // one, because its version must be set.
    if (packed.digest == none()->digest) {
        auto reply = emptyList();
        reply->version = version;
        return reply;
    }
    auto reply = std::make_shared<BookReply>();
    reply->version = version;
    reply->digest = packed.digest;
    reply->entityTag = packed.entityTag();
    // The envelope is compressed around the packed list directly; m_plainSize records the plain
    // length so plain() can inflate it later.
    reply->m_gzip = gzipAround(kPrefix, packed, kSuffix);
    reply->m_plainSize = kPrefix.size() + packed.size + kSuffix.size();
    return reply;
}

std::shared_ptr<BookReply> BookReply::emptyList()
{
    auto reply = std::make_shared<BookReply>();
    // An empty list goes out as a bare array: {"Books": []} would read as
    // "not a book list" on the client.
    reply->m_plain = okReply(QJsonArray()).body;
    reply->m_plainSize = reply->m_plain.size();
    reply->m_gzip = gzipBytes(reply->m_plain);
    // The digest and tag are those of "[]", which is what lets forList recognise an empty list by
    // its digest.
    const PackedBookList packed = packBookList("[]");
    reply->digest = packed.digest;
    reply->entityTag = packed.entityTag();
    return reply;
}

std::shared_ptr<const BookReply> BookReply::none()
{
    static const std::shared_ptr<const BookReply> empty = emptyList();
    return empty;
}

QByteArray BookReply::plain() const
{
    QMutexLocker lock(&m_mutex);
    // An empty plain body means it has not been inflated yet; an empty-list reply holds it from
    // the start.
    if (m_plain.isEmpty())
        m_plain = gunzipBytes(m_gzip, m_plainSize);
    return m_plain;
}

std::shared_ptr<const BookReply> BookReplyCache::find(const QString &user, const BookListStamp &current)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(user);
    if (it == m_entries.end())
        return nullptr;
    // A stale entry stays in place until the next put for that user replaces it.
    if (it->reply->stamp() != current)
        return nullptr;
    it->lastUse = ++m_clock;
    return it->reply;
}

void BookReplyCache::put(const QString &user, std::shared_ptr<const BookReply> reply)
{
    if (reply->cost() > m_maxBytes / 4)
        return; // one huge list must not push out everyone else's
    QMutexLocker lock(&m_mutex);
    Entry &entry = m_entries[user];
    // When a user's entry is replaced, the old reply's cost comes off first so m_bytes stays the
    // sum of the stored costs.
    if (entry.reply)
        m_bytes -= entry.reply->cost();
    entry.reply = std::move(reply);
    entry.lastUse = ++m_clock;
    m_bytes += entry.reply->cost();
    evictOverBound();
}

void BookReplyCache::evictOverBound()
{
    while (m_bytes > m_maxBytes && !m_entries.isEmpty()) {
        auto oldest = m_entries.begin();
        // A linear scan finds the entry with the smallest lastUse, which is the one used least
        // recently.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_bytes -= oldest->reply->cost();
        m_entries.erase(oldest);
    }
}

} // namespace bw::server
