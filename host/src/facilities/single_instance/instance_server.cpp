// The single-instance listener. Every peer is served at once and side by side: a peer that
// connects and then stalls, or many that sit idle, cannot hold up the one real launch among
// them. Each turn of the listener waits, reads the peers that sent something, drops those past
// their deadline and accepts a batch of new ones.
#include "facilities/single_instance/instance_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "facilities/single_instance/unix_socket.hpp"
#include "facilities/single_instance/warning_limit.hpp"

namespace host::facilities {

namespace {

using Clock = WarningLimit::Clock;

// How many peers the listener serves at a time.
constexpr std::size_t MAX_PEERS = 32;
// How many connections the listener takes in one turn before it looks at its peers again.
constexpr std::size_t ACCEPT_BATCH = 64;
// The polled descriptors: the listening socket, the stop pipe, then one for each peer held.
constexpr std::size_t LISTENER = 0;
constexpr std::size_t STOP = 1;
constexpr std::size_t FIRST_PEER = 2;

// One peer of the listener: what it has sent so far, and until when it may take.
struct Peer {
    posix::UniqueFd fd;
    std::string received;
    Clock::time_point deadline;
};

enum class Read { More, Complete, Failed, TooLong };

// Takes what the peer has sent without waiting for more.
Read read_available(Peer& peer) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::recv(peer.fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Read::More : Read::Failed;
        if (n == 0)
            return Read::Complete;
        peer.received.append(buffer.data(), static_cast<std::size_t>(n));
        if (peer.received.size() > MAX_HAND_OVER)
            return Read::TooLong;
    }
}

// The peer that has waited longest without sending a byte (the peers are in the order they
// came), or the end.
std::vector<Peer>::iterator oldest_silent(std::vector<Peer>& peers) {
    return std::find_if(peers.begin(), peers.end(),
                        [](const Peer& peer) { return peer.received.empty(); });
}

enum class Wake { Ready, Interrupted, Stop };

// The listener thread's state between turns: the peers it holds and its warning limit. Each
// peer is read as soon as it is accepted, when a launch has mostly sent its whole message
// already, and again whenever it sends more; it has a short deadline for the whole message.
// Only so many wait at a time: to make room the listener drops the oldest peer that has sent
// nothing, never one that is talking while a silent one is held.
class Listener {
  public:
    Listener(const posix::UniqueFd& listener, const posix::UniqueFd& stop,
             std::chrono::milliseconds deadline, const std::function<void(HandOver)>& on_hand_over,
             const std::function<void(std::string)>& on_warning)
        : listener_(listener.get()),
          stop_(stop.get()),
          deadline_(deadline),
          on_hand_over_(on_hand_over),
          limit_(on_warning) {
        ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
    }

    // Waits for the listening socket, a peer, the stop pipe, the next deadline or the held
    // warning count; writes the count once it is due.
    Wake wait();
    // Serves the peers whose message is whole and drops those that failed.
    void read_peers();
    // Drops the peers that are past their deadline at `now`.
    void expire_peers(Clock::time_point now);
    // Takes a batch of new connections, when the listening socket has any.
    void accept_peers();
    // The listener ends: a warning count still held goes out.
    void finish() { limit_.finish(); }

  private:
    void warn(std::string line) { limit_.warn(std::move(line)); }
    bool settle(Peer& peer, Read state);
    bool make_room();

    int listener_;
    int stop_;
    std::chrono::milliseconds deadline_;
    const std::function<void(HandOver)>& on_hand_over_;
    WarningLimit limit_;
    std::vector<Peer> peers_;
    // As polled last: peers_[i] is polled_[FIRST_PEER + i] until the peers change.
    std::vector<pollfd> polled_;
};

Wake Listener::wait() {
    polled_.assign({{listener_, POLLIN, 0}, {stop_, POLLIN, 0}});
    auto wake = limit_.due().value_or(Clock::time_point::max());
    for (const Peer& peer : peers_) {
        polled_.push_back({peer.fd.get(), POLLIN, 0});
        wake = std::min(wake, peer.deadline);
    }
    int timeout = -1;
    if (wake != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (::poll(polled_.data(), polled_.size(), timeout) < 0)
        return errno == EINTR ? Wake::Interrupted : Wake::Stop;
    if (polled_[STOP].revents != 0)
        return Wake::Stop;
    limit_.flush(Clock::now());
    return Wake::Ready;
}

// Serves a peer whose message is whole and drops one that failed; answers whether it stays.
bool Listener::settle(Peer& peer, Read state) {
    switch (state) {
        case Read::Complete:
            if (auto hand_over = decode_hand_over(peer.received)) {
                on_hand_over_(std::move(*hand_over));
                // A launcher that left early gets no acknowledgement.
                (void)posix::send_all(peer.fd.get(), std::string_view(&HAND_OVER_ACK, 1));
            } else {
                warn("single instance: dropped a hand-over that was malformed (" +
                     std::to_string(peer.received.size()) + " bytes)");
            }
            return false;
        case Read::TooLong:
            warn("single instance: dropped a hand-over over " + std::to_string(MAX_HAND_OVER) +
                 " bytes");
            return false;
        case Read::Failed:
            warn("single instance: dropped a peer whose connection failed");
            return false;
        case Read::More:
            break;
    }
    return true;
}

void Listener::read_peers() {
    std::vector<Peer> kept;
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        Peer& peer = peers_[i];
        if (polled_[FIRST_PEER + i].revents != 0 && !settle(peer, read_available(peer)))
            continue;
        kept.push_back(std::move(peer));
    }
    peers_ = std::move(kept);
}

void Listener::expire_peers(Clock::time_point now) {
    std::vector<Peer> kept;
    for (Peer& peer : peers_) {
        if (now >= peer.deadline) {
            warn("single instance: dropped a peer that sent no whole hand-over within " +
                 std::to_string(deadline_.count()) + " ms");
            continue;
        }
        kept.push_back(std::move(peer));
    }
    peers_ = std::move(kept);
}

// Frees places down to MAX_PEERS - 1 with the oldest silent peers, each read once more first:
// it may have spoken since. Answers false when every peer held is talking.
bool Listener::make_room() {
    while (peers_.size() >= MAX_PEERS) {
        const auto silent = oldest_silent(peers_);
        if (silent == peers_.end())
            return false;
        if (!settle(*silent, read_available(*silent))) {
            peers_.erase(silent);  // served, or failed
            continue;
        }
        if (!silent->received.empty())
            continue;  // talking now: it keeps its place
        warn("single instance: dropped a peer that had sent nothing, to make room");
        peers_.erase(silent);
    }
    return true;
}

// A batch at a time: a flood of connections must not keep the peers already held, their
// deadlines and the stop request waiting.
void Listener::accept_peers() {
    if ((polled_[LISTENER].revents & POLLIN) == 0)
        return;
    for (std::size_t accepted = 0; accepted < ACCEPT_BATCH; ++accepted) {
        posix::UniqueFd fd(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.valid()) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED)
                break;
            // Out of descriptors: a waiting peer gives its own back, a silent one first, or,
            // with none waiting, the listener pauses instead of spinning on a socket it
            // cannot take.
            if (!peers_.empty()) {
                const auto silent = oldest_silent(peers_);
                warn("single instance: dropped a waiting peer: " + std::string(std::strerror(err)));
                peers_.erase(silent == peers_.end() ? peers_.begin() : silent);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            break;
        }
        const auto uid = peer_uid(fd.get());
        if (!uid || *uid != ::geteuid()) {
            warn("single instance: refused a hand-over from another user (uid " +
                 (uid ? std::to_string(*uid) : std::string("unknown")) + ")");
            continue;
        }
        Peer peer{std::move(fd), {}, Clock::now() + deadline_};
        // A peer that closed again at once, or a launch whose whole message is here, takes
        // no place.
        if (!settle(peer, read_available(peer)))
            continue;
        if (!make_room()) {
            if (peer.received.empty()) {
                warn("single instance: dropped a new peer that had sent nothing: " +
                     std::to_string(MAX_PEERS) + " peers are sending already");
                continue;
            }
            warn("single instance: dropped the oldest talking peer to make room");
            peers_.erase(peers_.begin());
        }
        peers_.push_back(std::move(peer));
    }
}

}  // namespace

InstanceServer::InstanceServer(InstancePaths paths, posix::UniqueFd lock, posix::UniqueFd listener)
    : paths_(std::move(paths)), lock_(std::move(lock)), listener_(std::move(listener)) {}

InstanceServer::~InstanceServer() {
    release();
}

void InstanceServer::set_peer_deadline(std::chrono::milliseconds deadline) {
    peer_deadline_ = deadline;
}

Status InstanceServer::start(std::function<void(HandOver)> on_hand_over,
                             std::function<void(std::string)> on_warning) {
    if (!listener_.valid())
        return host_error(ErrorKind::Failed, "the single-instance socket was released");
    if (thread_.joinable())
        return host_error(ErrorKind::Failed, "the single-instance listener runs already");
    std::array<int, 2> stop{-1, -1};
    if (::pipe2(stop.data(), O_CLOEXEC) != 0)
        return io_error("cannot create the listener's stop pipe", errno);
    stop_read_.reset(stop[0]);
    stop_write_.reset(stop[1]);
    try {
        thread_ =
            std::thread([this, on_hand_over = std::move(on_hand_over),
                         on_warning = std::move(on_warning)] { serve(on_hand_over, on_warning); });
    } catch (const std::system_error& e) {
        return host_error(ErrorKind::Failed,
                          std::string("cannot start the single-instance listener: ") + e.what());
    }
    return {};
}

void InstanceServer::serve(const std::function<void(HandOver)>& on_hand_over,
                           const std::function<void(std::string)>& on_warning) {
    Listener listener(listener_, stop_read_, peer_deadline_, on_hand_over, on_warning);
    for (;;) {
        const Wake wake = listener.wait();
        if (wake == Wake::Stop)
            break;
        if (wake == Wake::Interrupted)
            continue;
        // Those that finished, failed or ran out of time leave; the rest keep their place.
        const auto now = Clock::now();
        listener.read_peers();
        listener.expire_peers(now);
        listener.accept_peers();
    }
    listener.finish();
}

void InstanceServer::release() {
    if (thread_.joinable()) {
        (void)posix::write_all(stop_write_.get(), std::string_view("\1", 1));
        thread_.join();
    }
    stop_read_.reset();
    stop_write_.reset();
    if (listener_.valid()) {
        listener_.reset();
        // Still under the lock: the socket is ours to remove.
        ::unlink(paths_.socket.c_str());
    }
    lock_.reset();
}

}  // namespace host::facilities
