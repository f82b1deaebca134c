#pragma once

#include "server/ServerConfig.h"

#include <QByteArray>

namespace bw::server {

class BookReplyCache;
class LoginThrottle;
class OfflineLessonReader;
class RateLimiter;
class RequestLog;
class StoreWriter;
class UpstreamBroker;
class WordEngine;
class WorkPool;

// What all worker threads share; everything here is either read-only or
// locks itself.
struct ServerShared {
    ServerConfig config;
    const WordEngine *words = nullptr;
    LoginThrottle *throttle = nullptr;
    RequestLog *log = nullptr;
    StoreWriter *writer = nullptr; // every write to the store goes through it
    WorkPool *hashing = nullptr;   // password hashing and verification
    OfflineLessonReader *lessonReader = nullptr; // null: offline recognition switched off
    UpstreamBroker *broker = nullptr;            // calls to the configured AI services
    WorkPool *lists = nullptr;     // checking and packing saved book lists
    BookReplyCache *replies = nullptr;
    RateLimiter *registrations = nullptr; // registration attempts per client address
    QByteArray formSecret;                // signs the registration form's token
};

} // namespace bw::server
