#pragma once

#include <QByteArray>

namespace bw::server {

// Tells systemd how the service is doing ("READY=1" once requests are
// accepted, "STOPPING=1" when it shuts down), so that a unit of
// Type=notify counts as started only when it answers. The message goes to
// the datagram socket named by NOTIFY_SOCKET; without one nothing is sent.
// True when the message was sent.
bool notifyServiceManager(const QByteArray &state);

} // namespace bw::server
