// What the host and the shell share of POSIX: an owner that closes a file descriptor, and writes
// that carry every byte through interruptions and short writes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace host::posix {

// Owns one file descriptor (or none, -1) and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the descriptor held, if any, and holds `fd`. The close's own failure is dropped
    // and errno kept as it was, so an error being reported is not overwritten by the clean-up.
    void reset(int fd = -1) noexcept;
    // Closes now and answers as close does (0, or -1 with errno set): a write error that the
    // file system reports only at the close is not lost.
    int close() noexcept;

  private:
    int fd_ = -1;
};

// Writes all of `bytes`, again after EINTR and after a short write. Answers 0, or the error
// number of the write that failed (also left in errno); a write that moves nothing while bytes
// are left is EIO, so the loop cannot spin.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;
[[nodiscard]] int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept;
// The same over a connected socket, without SIGPIPE when the peer has gone.
[[nodiscard]] int send_all(int socket, std::string_view bytes) noexcept;

}  // namespace host::posix
