#pragma once

#include "server/HttpExchange.h"
#include "server/HttpRequestHead.h"

namespace bw::server {

// The decision on a request made from its head alone, before any of its
// body is read: refused with a reply, or admitted with the largest body it
// may have and the account it was made for.
struct Admission {
    bool refused = false;
    HttpReply refusal;
    qint64 maxBodyBytes = 0;
    QString user;

    static Admission refuse(HttpReply reply)
    {
        Admission admission;
        admission.refused = true;
        admission.refusal = std::move(reply);
        return admission;
    }
    static Admission admit(qint64 maxBodyBytes, const QString &user = {})
    {
        Admission admission;
        admission.maxBodyBytes = maxBodyBytes;
        admission.user = user;
        return admission;
    }
};

// What the HTTP layer asks of the endpoint code, on the connection's thread.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;

    virtual Admission admit(const HttpRequestHead &head, const QString &remoteAddress) = 0;
    // The whole request; the reply, or HttpReply::later() (see DeferredReply).
    virtual HttpReply handle(const HttpRequestData &request) = 0;
};

} // namespace bw::server
