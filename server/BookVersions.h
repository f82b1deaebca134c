#pragma once

#include "server/HttpExchange.h"
#include "server/ServerShared.h"
#include "server/ServerStore.h"

#include <QByteArray>
#include <QList>

namespace bw::server {

class RequestLog;

// The versions of an account's book list as requests see them. A save or a
// restore may name the version it started from in If-Match (the ETag of
// GetBooks) and is refused with 412 when the list changed since; without
// If-Match it is stored as before. Every save notes the client's station
// and machine; the history lists the kept versions, each can be read, and
// a restore brings one back as a new version.

// The entity tags a request's If-Match accepts; empty without the header
// or for "*".
QList<QByteArray> ifMatchTags(const HttpRequestData &request);
// What a save tells of its client ("Y-Station", "Y-Device").
BookVersionNote noteOfRequest(const HttpRequestData &request, int bookCount);
// The reply to a save or restore whose If-Match no longer holds.
HttpReply preconditionFailed(const QString &user);

// "Scrivo/BookHistory": the kept versions, the current one first.
HttpReply bookHistory(IServerStore &store, const QString &user, RequestLog &log);
// "Scrivo/BookVersion" {"Version": n}: that version's list, as GetBooks
// sends the current one.
HttpReply bookVersion(const HttpRequestData &request, IServerStore &store, RequestLog &log);
// "Scrivo/RestoreBooks" {"Version": n}: makes an earlier version's list the
// current one, as a new version; answers later.
HttpReply restoreBooks(const HttpRequestData &request, const ServerShared &shared);

} // namespace bw::server
