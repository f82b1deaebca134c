/*
 * Sends one datagram holding the state text to the socket path given in NOTIFY_SOCKET, with a new
 * socket for each call. A missing, overlong or non-absolute path, a socket failure or a short send
 * all yield false.
 */
#include "server/ServiceManagerNotice.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bw::server {

bool notifyServiceManager(const QByteArray &state)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address = {};
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)
        || (path.front() != '/' && path.front() != '@')) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // "@name" is a socket in the abstract namespace.
    if (path.front() == '@')
        address.sun_path[0] = '\0';
    // The address length covers only the path bytes, with no trailing NUL, as abstract names need;
    // "@x" gives the header offset plus 2.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));

    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const ssize_t sent = ::sendto(socket, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&address), length);
    ::close(socket);
    return sent == state.size();
}

} // namespace bw::server
