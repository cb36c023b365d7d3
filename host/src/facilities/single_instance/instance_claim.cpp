// The single-instance claim: the lock taken and the socket bound by the first launch, a later
// launch's hand-over to it. A socket file left by a killed instance is recognised as stale by
// the free lock and replaced under it.
#include "facilities/single_instance/instance_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "facilities/single_instance/unix_socket.hpp"
#include "host/posix.hpp"

namespace host::facilities {

namespace {

// How long a launch keeps trying to reach an instance that holds the lock but does not listen
// yet (it is starting) or any more (it is ending): 50 tries, 100 ms apart.
constexpr int CLAIM_TRIES = 50;
constexpr auto CLAIM_PAUSE = std::chrono::milliseconds(100);

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<posix::UniqueFd> bind_listener(const std::string& path) {
    const auto address = HOST_TRY(socket_address(path));
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return io_error("cannot create the single-instance socket", errno);
    // Only the lock holder gets here, so whatever stands at the path is a previous instance's.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return io_error("cannot remove the stale single-instance socket " + path, errno);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return io_error("cannot bind the single-instance socket " + path, errno);
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.get(), SOMAXCONN) != 0)
        return io_error("cannot listen on the single-instance socket " + path, errno);
    return fd;
}

enum class Delivery { Delivered, Unreachable };

Result<Delivery> deliver(const std::string& path, const HandOver& hand_over) {
    const auto address = HOST_TRY(socket_address(path));
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return io_error("cannot create a socket for the hand-over", errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ECONNREFUSED)
            return Delivery::Unreachable;
        return io_error("cannot reach the running instance at " + path, err);
    }
    const auto uid = peer_uid(fd.get());
    if (!uid || *uid != ::geteuid())
        return host_error(ErrorKind::Io,
                          "the single-instance socket " + path + " belongs to another user");
    set_timeouts(fd.get(), std::chrono::seconds(5));
    if (posix::send_all(fd.get(), encode_hand_over(hand_over)) != 0 ||
        ::shutdown(fd.get(), SHUT_WR) != 0)
        return io_error("cannot hand the launch over to the running instance", errno);
    char ack = 0;
    ssize_t n;
    do {
        n = ::recv(fd.get(), &ack, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || ack != HAND_OVER_ACK)
        return host_error(ErrorKind::Io, "the running instance did not confirm the hand-over");
    return Delivery::Delivered;
}

}  // namespace

Result<InstanceClaim> claim_single_instance(const InstancePaths& paths, const HandOver& hand_over) {
    for (int attempt = 0; attempt < CLAIM_TRIES; ++attempt) {
        posix::UniqueFd lock(
            ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.get() < 0)
            return io_error("cannot open the single-instance lock " + paths.lock, errno);
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            posix::UniqueFd listener = HOST_TRY(bind_listener(paths.socket));
            return InstanceClaim{
                std::make_unique<InstanceServer>(paths, std::move(lock), std::move(listener))};
        }
        if (errno != EWOULDBLOCK)
            return io_error("cannot lock " + paths.lock, errno);
        lock.reset();
        if (HOST_TRY(deliver(paths.socket, hand_over)) == Delivery::Delivered)
            return InstanceClaim{};
        std::this_thread::sleep_for(CLAIM_PAUSE);
    }
    return host_error(ErrorKind::Io,
                      "an instance holds " + paths.lock + " but does not accept the hand-over");
}

}  // namespace host::facilities
