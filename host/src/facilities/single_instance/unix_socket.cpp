// The Unix-domain socket pieces shared by the single-instance claim and its listener.
#include "facilities/single_instance/unix_socket.hpp"

#include <sys/socket.h>

#include <cstring>

namespace host::facilities {

// The path is copied with its terminating null, so it must be shorter than sun_path; a path of
// exactly that length is refused rather than left unterminated.
Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return host_error(ErrorKind::Io, "the single-instance socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// SO_PEERCRED reports the peer's credentials from when it connected; any getsockopt failure yields
// no user instead of an error.
std::optional<uid_t> peer_uid(int socket) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::nullopt;
    return cred.uid;
}

std::unexpected<Error> io_error(const std::string& what, int err) {
    return host_error(ErrorKind::Io, what + ": " + std::strerror(err));
}

}  // namespace host::facilities
