// The Unix-domain socket pieces that the single-instance claim and its listener share: the
// socket's address, the user at the other end of a connection, and the error of a failed call.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <optional>
#include <string>

#include "host/error.hpp"

namespace host::facilities {

// The AF_UNIX address of `path`; an error when the path does not fit one.
Result<sockaddr_un> socket_address(const std::string& path);

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> peer_uid(int socket);

// A failed system call: `what`, then the text of `err`.
std::unexpected<Error> io_error(const std::string& what, int err);

}  // namespace host::facilities
