/*
 * Whole-buffer writes to descriptors and sockets, and the sole-owner descriptor UniqueFd. Both
 * write_all overloads and send_all go through write_whole, which loops over partial writes,
 * retries on EINTR, and returns 0 on success or an errno value.
 */
#include "host/posix.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace host::posix {

namespace {

template <class Write>
int write_whole(const char* data, std::size_t size, Write write_some) noexcept {
    while (size > 0) {
        const ssize_t written = write_some(data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A write of zero bytes would never make progress, so it ends the loop as EIO.
        if (written == 0) {
            errno = EIO;
            return EIO;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept {
    return std::exchange(fd_, -1);
}

void UniqueFd::reset(int fd) noexcept {
    // Resetting to the descriptor already held leaves it open, and errno is restored so that a
    // caller's earlier error survives the close.
    if (fd_ >= 0 && fd_ != fd) {
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

int UniqueFd::close() noexcept {
    // Linux frees the descriptor even when close fails, so it is never closed twice.
    return ::close(std::exchange(fd_, -1));
}

int write_all(int fd, std::string_view bytes) noexcept {
    return write_whole(bytes.data(), bytes.size(), [fd](const char* data, std::size_t size) {
        return ::write(fd, data, size);
    });
}

int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
    return write_all(fd,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int send_all(int socket, std::string_view bytes) noexcept {
    return write_whole(bytes.data(), bytes.size(), [socket](const char* data, std::size_t size) {
        // With MSG_NOSIGNAL, a closed peer gives EPIPE instead of raising SIGPIPE.
        return ::send(socket, data, size, MSG_NOSIGNAL);
    });
}

}  // namespace host::posix
