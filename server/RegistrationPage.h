#pragma once

#include "server/HttpExchange.h"

namespace bw::server {

class IServerStore;
class RequestLog;

inline constexpr int kMinRegistrationPasswordLength = 6;

// The self-service registration page: GET shows the form (name, password
// twice), POST creates the account with the same hashing as the command
// line. When registration is switched off, both answer 404.
HttpReply registrationPage(const HttpRequestData &request, IServerStore &store, bool enabled,
                           RequestLog &log);

} // namespace bw::server
