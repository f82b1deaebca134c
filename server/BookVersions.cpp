/*
 * Serves the history, single-version and restore requests for an account's book list, plus the
 * If-Match and client-note reading that saves share. History and version reads go straight to the
 * store given. A restore is deferred: the request thread checks the body, reads If-Match and the
 * note, then hands the store writer two lambdas. The first runs against the store and returns the
 * new version number; the second turns that result into the reply. The two share a heap-held slot,
 * so the reply built inside the store job gets its new version and enters the reply cache only
 * once the save succeeded. Every reply, error or not, is tagged with the account name.
 */
#include "server/BookVersions.h"

#include "core/JsonLookup.h"
#include "server/BookReplyCache.h"
#include "server/RequestLog.h"
#include "server/StoreWriter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <memory>

namespace bw::server {

namespace {

// Station and machine names are the client's own words: kept short.
constexpr int kMaxNoteLength = 100;

QString noteText(const HttpRequestData &request, const QByteArray &header)
{
    // The header is percent-decoded before trimming, so the 100-character cut counts decoded
    // UTF-16 characters, not header bytes; an absent header gives an empty note field.
    return QUrl::fromPercentEncoding(request.header(header)).trimmed().left(kMaxNoteLength);
}

HttpReply withUser(HttpReply reply, const QString &user)
{
    // Taken by value and returned, so callers can wrap any freshly built reply in one expression.
    reply.user = user;
    return reply;
}

HttpReply storeFailed(RequestLog &log, const AppError &error, const QString &user)
{
    // The store's message and detail go only to the log; the client always gets the same fixed 500
    // text.
    log.error(QStringLiteral("%1 (%2)").arg(error.message, error.detail));
    return withUser(errorReply(500, QStringLiteral("服务器内部错误，请稍后重试")), user);
}

HttpReply noSuchVersion(qint64 version, const QString &user)
{
    return withUser(errorReply(404, QStringLiteral("历史版本 %1 不存在").arg(version)), user);
}

// {"Version": n} with n a positive whole number; 0 when the body is not that.
qint64 requestedVersion(const QByteArray &body)
{
    // A body that is not a JSON object parses to an empty object, so the lookup finds nothing and
    // the checks below return 0.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue value = findValue(document.object(), {QStringLiteral("Version")});
    const double number = value.toDouble(0);
    // Rejects anything that is not a JSON number, below 1, fractional or beyond 9e15; e.g. 2.5
    // fails because qint64(2.5) is 2, and "3" as a string fails isDouble. The 9e15 cap keeps the
    // value inside the range where doubles hold whole numbers exactly (2^53 is about 9.007e15), so
    // the cast is exact.
    if (!value.isDouble() || number < 1 || number > 9e15 || number != qint64(number))
        return 0;
    return qint64(number);
}

QString isoTime(qint64 ms)
{
    // Always UTC with milliseconds; 0 gives "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// A list text as GetBooks frames it: the empty list as a bare array (an
// object with an empty "Books" reads as "not a book list" on the client).
HttpReply bookListReply(const QByteArray &text)
{
    // The stored text is spliced in unparsed, so it must already be a JSON array; only the exact
    // text "[]", after trimming, takes the bare-array form.
    if (text.trimmed() == "[]")
        return okReply(QJsonArray());
    return okReplyRaw("{\"Books\":" + text + '}');
}

} // namespace

QList<QByteArray> ifMatchTags(const HttpRequestData &request)
{
    QList<QByteArray> tags;
    // A missing header splits into one empty item, which is dropped, so the result is empty. "*"
    // anywhere returns empty at once, even after other tags were collected. The weak prefix is
    // stripped so W/"x" compares as "x"; the quotes stay part of the tag.
    for (const QByteArray &item : request.header("if-match").split(',')) {
        QByteArray tag = item.trimmed();
        if (tag == "*")
            return {};
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

BookVersionNote noteOfRequest(const HttpRequestData &request, int bookCount)
{
    BookVersionNote note;
    note.station = noteText(request, "y-station");
    note.device = noteText(request, "y-device");
    note.bookCount = bookCount;
    return note;
}

HttpReply preconditionFailed(const QString &user)
{
    return withUser(errorReply(412, QStringLiteral("书目已在其他设备上修改，请合并后再保存")), user);
}

HttpReply bookHistory(IServerStore &store, const QString &user, RequestLog &log)
{
    // "Current" below is true only for the first entry appended, so it is right only while the
    // store lists the current version first.
    const auto summaries = store.versionSummaries(user);
    if (!summaries.ok)
        return storeFailed(log, summaries.error, user);
    QJsonArray versions;
    for (const BookVersionSummary &summary : summaries.value) {
        // The account name is sent only for versions that carry a note (station, device or a
        // restore source); others get an empty UserName.
        const bool noted = !summary.note.station.isEmpty() || !summary.note.device.isEmpty()
                           || summary.note.restoredFrom > 0;
        versions.append(QJsonObject{
            {QStringLiteral("Version"), summary.version},
            {QStringLiteral("SavedAt"), isoTime(summary.savedAtMs)},
            {QStringLiteral("BookCount"), summary.note.bookCount},
            {QStringLiteral("UserName"), noted ? user : QString()},
            {QStringLiteral("Station"), summary.note.station},
            {QStringLiteral("Device"), summary.note.device},
            {QStringLiteral("RestoredFrom"), summary.note.restoredFrom},
            {QStringLiteral("Current"), versions.isEmpty()},
            {QStringLiteral("ETag"), QString::fromLatin1(summary.entityTag)},
        });
    }
    return withUser(okReply(versions), user);
}

HttpReply bookVersion(const HttpRequestData &request, IServerStore &store, RequestLog &log)
{
    const QString &user = request.user;
    const qint64 version = requestedVersion(request.body);
    if (version == 0)
        return withUser(errorReply(400, QStringLiteral("请求缺少版本号（Version 必须是正整数）")), user);
    const auto current = store.currentBooks(user);
    if (!current.ok)
        return storeFailed(log, current.error, user);
    // The current version is answered from currentBooks; only other numbers go to the history
    // lookup, where NotFound becomes 404 and any other failure 500.
    if (version == current.value.version)
        return withUser(bookListReply(current.value.books), user);
    const auto earlier = store.historyVersion(user, version);
    if (!earlier.ok) {
        return earlier.error.kind == ErrorKind::NotFound ? noSuchVersion(version, user)
                                                         : storeFailed(log, earlier.error, user);
    }
    return withUser(bookListReply(earlier.value.books), user);
}

HttpReply restoreBooks(const HttpRequestData &request, const ServerShared &shared)
{
    const QString user = request.user;
    const qint64 version = requestedVersion(request.body);
    if (version == 0)
        return withUser(errorReply(400, QStringLiteral("请求缺少版本号（Version 必须是正整数）")), user);
    // The deferred handle is taken before the job is queued; the reply is sent through it later,
    // and this function itself returns only HttpReply::later().
    const DeferredReply later = request.deferReply();
    const QList<QByteArray> expected = ifMatchTags(request);
    // The book count is 0 here; the store job replaces it with the count of the restored list.
    const BookVersionNote note = noteOfRequest(request, 0);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Both lambdas hold this slot; the store job fills it and the completion reads it, so it lives
    // until both are done.
    auto ready = std::make_shared<std::shared_ptr<BookReply>>();
    shared.writer->submit<qint64>(
        [user, version, expected, note, now, ready, keep = shared.config.historyVersions](IServerStore &store) {
            const auto earlier = store.historyVersion(user, version);
            // A missing version fails here as NotFound, which the completion turns into a 404.
            if (!earlier.ok)
                return Result<qint64>::failure(earlier.error);
            const PackedBookList packed = packBookList(earlier.value.books);
            BookVersionNote restored = note;
            // The count comes from parsing the stored text; text that is not an array counts as 0
            // books.
            restored.bookCount = int(QJsonDocument::fromJson(earlier.value.books).array().size());
            restored.restoredFrom = version;
            *ready = BookReply::forList(0, packed);
            // The expected tags are checked by the store; a stale If-Match comes back as Conflict
            // and becomes 412.
            return store.replaceBooksNoted(user, packed, expected, restored, now, keep);
        },
        [later, user, version, ready, shared](Result<qint64> saved) {
            if (!saved.ok) {
                if (saved.error.kind == ErrorKind::Conflict)
                    later.send(preconditionFailed(user));
                else if (saved.error.kind == ErrorKind::NotFound)
                    later.send(noSuchVersion(version, user));
                else
                    later.send(storeFailed(*shared.log, saved.error, user));
                return;
            }
            (*ready)->version = saved.value;
            // The restored list is cached under its new version, so a following read of the
            // current list can be served without building it again.
            shared.replies->put(user, *ready);
            HttpReply reply = okReply(true, QStringLiteral("已恢复历史版本"));
            // The new ETag lets the client name this version in its next If-Match.
            reply.addHeader("ETag", (*ready)->entityTag);
            later.send(withUser(reply, user));
        });
    return HttpReply::later();
}

} // namespace bw::server
