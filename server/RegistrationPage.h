#pragma once

#include "server/HttpExchange.h"
#include "server/ServerShared.h"

namespace bw::server {

inline constexpr int kMinRegistrationPasswordLength = 6;

// The self-service registration page: GET shows the form (name, password
// twice), POST creates the account with the same hashing as the command
// line. When registration is switched off, both answer 404.
//
// Each form carries a token signed with the installation's secret, bound to
// a cookie set with it and valid for an hour, so that another site cannot
// submit the form on a visitor's behalf; the page may not be framed; each
// client address may post a limited number of times per window; hashing
// and the write run off the request threads.
HttpReply registrationPage(const HttpRequestData &request, const ServerShared &shared);

} // namespace bw::server
