#pragma once

#include "core/Textbook.h"
#include "server/ChatMessages.h"
#include "server/HttpExchange.h"
#include "server/RequestHandler.h"
#include "server/ServerShared.h"
#include "server/ServerStore.h"

#include <memory>

namespace bw::server {

// The endpoints: decides on a request's head (route, method, size, session)
// before its body is read, then routes the whole request to its handler.
// One instance per worker thread, with that thread's store for reading.
//
// An endpoint function returns its reply, or answers later: slow work (a
// password hash, a write to the store, a call to an outside service) goes to
// another thread with request.deferReply(), and the function returns
// HttpReply::later(); see DeferredReply. Code running elsewhere must not
// touch this object or its store: it captures what it needs by value.
class ApiHandler final : public RequestHandler {
public:
    ApiHandler(const ServerShared &shared, std::unique_ptr<IServerStore> store);

    Admission admit(const HttpRequestHead &head, const QString &remoteAddress) override;
    HttpReply handle(const HttpRequestData &request) override;

private:
    struct Caller {
        QString user;  // set when the request carries a valid session
        HttpReply refusal;
    };
    enum class Endpoint {
        Unknown,
        Health,
        Registration,
        Login,
        GetBooks,
        SaveBook,
        BookHistory,
        BookVersion,
        RestoreBooks,
        ServiceModels,
        Chat,
        Words,
    };

    static Endpoint endpointFor(const QString &path);
    static bool methodAllowed(Endpoint endpoint, const QByteArray &method);
    HttpReply route(const HttpRequestData &request);
    Caller authenticate(const QHash<QByteArray, QByteArray> &headers);

    HttpReply health();
    HttpReply login(const HttpRequestData &request);
    HttpReply getBooks(const HttpRequestData &request, const QString &user);
    HttpReply saveBooks(const HttpRequestData &request, const QString &user);
    HttpReply serviceModels();
    HttpReply chat(const HttpRequestData &request);
    HttpReply readLessonOffline(const HttpRequestData &request, const QList<ChatMessage> &messages);
    const ModelConfig *upstreamModel(const HttpRequestData &request, const ServiceConfig *&service) const;
    HttpReply askUpstream(const HttpRequestData &request, const QList<ChatMessage> &messages);
    HttpReply scrivoWords(const HttpRequestData &request);
    // The account's current books; none when it has not saved any or they
    // cannot be read.
    QList<Book> accountBooks(const QString &user);
    HttpReply storageFailure(const AppError &error, const QString &user = {});

    ServerShared m_shared;
    std::unique_ptr<IServerStore> m_store;
};

} // namespace bw::server
