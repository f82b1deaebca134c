#pragma once

#include "server/HttpExchange.h"
#include "server/ServerConfig.h"
#include "server/ServerStore.h"

#include <memory>

namespace bw::server {

class LoginThrottle;
class RequestLog;
class WordEngine;

// What all worker threads share; everything here is either read-only or
// locks itself.
struct ServerShared {
    ServerConfig config;
    const WordEngine *words = nullptr;
    LoginThrottle *throttle = nullptr;
    RequestLog *log = nullptr;
};

// The built-in word service and its one model.
inline const QString kDictionaryService = QStringLiteral("本地词典");
inline const QString kDictionaryModel = QStringLiteral("dictionary");

// The endpoints: routes one request to its handler and gives the reply.
// One instance per worker thread, with that thread's store.
class ApiHandler {
public:
    ApiHandler(const ServerShared &shared, std::unique_ptr<IServerStore> store);

    HttpReply handle(const HttpRequestData &request);

private:
    struct Caller {
        QString user;  // set when the request carries a valid session
        HttpReply refusal;
    };

    HttpReply route(const HttpRequestData &request);
    Caller authenticate(const HttpRequestData &request);

    HttpReply login(const HttpRequestData &request);
    HttpReply getBooks(const QString &user);
    HttpReply saveBooks(const HttpRequestData &request, const QString &user);
    HttpReply serviceModels();
    HttpReply chat(const HttpRequestData &request);
    HttpReply scrivoWords(const HttpRequestData &request);
    HttpReply storageFailure(const AppError &error, const QString &user = {});

    ServerShared m_shared;
    std::unique_ptr<IServerStore> m_store;
};

} // namespace bw::server
