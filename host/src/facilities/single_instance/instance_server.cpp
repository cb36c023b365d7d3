// The single-instance hand-over over a Unix-domain socket. The lock, not the socket file, says
// whether an instance runs: the kernel drops an flock when its holder dies, so a socket file
// left by a killed instance is recognised as stale and replaced under the lock.
#include "facilities/single_instance/instance_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/posix.hpp"
#include "host/process.hpp"

namespace host::facilities {

namespace {

constexpr std::string_view MAGIC = "kiv-hand-over-1";
constexpr std::size_t MAX_MESSAGE = 1 << 20;
constexpr char ACK = 'K';
// How many peers the listener serves at a time.
constexpr std::size_t MAX_PEERS = 32;
// How many connections the listener takes in one turn before it looks at its peers again.
constexpr std::size_t ACCEPT_BATCH = 64;
// How many warnings the listener writes in any second.
constexpr std::size_t WARNING_LINES = 5;
// How long a launch keeps trying to reach an instance that holds the lock but does not listen
// yet (it is starting) or any more (it is ending): 50 tries, 100 ms apart.
constexpr int CLAIM_TRIES = 50;
constexpr auto CLAIM_PAUSE = std::chrono::milliseconds(100);

std::unexpected<Error> io_error(const std::string& what, int err) {
    return host_error(ErrorKind::Io, what + ": " + std::strerror(err));
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return host_error(ErrorKind::Io, "the single-instance socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::nullopt;
    return cred.uid;
}

Result<int> bind_listener(const std::string& path) {
    auto address = socket_address(path);
    if (!address)
        return std::unexpected(address.error());
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return io_error("cannot create the single-instance socket", errno);
    // Only the lock holder gets here, so whatever stands at the path is a previous instance's.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return io_error("cannot remove the stale single-instance socket " + path, errno);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return io_error("cannot bind the single-instance socket " + path, errno);
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.get(), SOMAXCONN) != 0)
        return io_error("cannot listen on the single-instance socket " + path, errno);
    return fd.release();
}

enum class Delivery { Delivered, Unreachable };

Result<Delivery> deliver(const std::string& path, const HandOver& hand_over) {
    auto address = socket_address(path);
    if (!address)
        return std::unexpected(address.error());
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return io_error("cannot create a socket for the hand-over", errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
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
    if (n != 1 || ack != ACK)
        return host_error(ErrorKind::Io, "the running instance did not confirm the hand-over");
    return Delivery::Delivered;
}

}  // namespace

Result<InstancePaths> instance_paths_in(const std::string& folder, std::string_view identifier) {
    InstancePaths paths{folder + "/" + std::string(identifier) + ".sock",
                        folder + "/" + std::string(identifier) + ".lock"};
    if (auto address = socket_address(paths.socket); !address)
        return std::unexpected(address.error());
    return paths;
}

namespace {

// Leaves room in an AF_UNIX address for a socket name of up to 31 bytes ("/" included).
constexpr std::size_t SOCKET_NAME_ROOM = 32;

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A folder that must be this user's alone: created with 0700 when missing, refused when it is a
// link or someone else's, closed to others when it was opened.
Status own_private_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return io_error("cannot create the runtime folder " + folder, errno);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return io_error("cannot inspect the runtime folder " + folder, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return host_error(ErrorKind::Io,
                          "the runtime folder " + folder + " is not a folder of this user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return io_error("cannot restrict the runtime folder " + folder, errno);
    return {};
}

// Why the session's runtime folder cannot hold the instance files, or nothing when it can. In a
// folder that others may write to, another user could put a lock and a socket of their own in
// place first and keep this program from ever starting; that folder is not ours to close, so it
// is passed over instead.
std::optional<std::string> unusable_runtime_folder(const std::string& folder) {
    if (folder.front() != '/')
        return folder + " is not an absolute path";
    if (folder.size() + SOCKET_NAME_ROOM >= sizeof(sockaddr_un::sun_path))
        return folder + " is too long for the single-instance socket";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return "cannot inspect " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return folder + (S_ISLNK(st.st_mode) ? " is a link" : " is not a folder");
    if (st.st_uid != ::geteuid())
        return folder + " belongs to uid " + std::to_string(st.st_uid);
    if ((st.st_mode & 022) != 0) {
        std::array<char, 8> mode{};
        std::snprintf(mode.data(), mode.size(), "%04o", st.st_mode & 07777);
        return folder + " is writable by others (mode " + mode.data() + ")";
    }
    return std::nullopt;
}

Result<std::string> fallback_instance_folder() {
    // Not a shared temporary folder: there another local user could create the folder first and
    // keep this program from ever starting. Nobody else can create anything in the home.
    const std::string home = home_folder();
    if (home.empty())
        return host_error(ErrorKind::Io,
                          "no usable XDG_RUNTIME_DIR and no home folder for the instance lock");
    struct stat st {};
    if (::stat(home.c_str(), &st) != 0)
        return io_error("cannot inspect the home folder " + home, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return host_error(ErrorKind::Io, "the home folder " + home + " is not this user's");
    const std::string cache = home + "/.cache";
    // A long home path may leave no room for the socket's name under .cache.
    for (const std::string& folder : {cache + "/kiv-runtime", home + "/.kiv-runtime"}) {
        if (folder.size() + SOCKET_NAME_ROOM >= sizeof(sockaddr_un::sun_path))
            continue;
        if (folder.starts_with(cache + "/") && ::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
            return io_error("cannot create " + cache, errno);
        if (auto owned = own_private_folder(folder); !owned)
            return std::unexpected(owned.error());
        return folder;
    }
    return host_error(ErrorKind::Io, "the home folder's path " + home +
                                         " is too long for the single-instance socket; set "
                                         "XDG_RUNTIME_DIR");
}

}  // namespace

Result<std::string> instance_folder(const std::function<void(std::string)>& on_warning) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return fallback_instance_folder();
    std::string folder(runtime);
    const auto unusable = unusable_runtime_folder(folder);
    if (!unusable)
        return folder;
    auto fallback = fallback_instance_folder();
    if (!fallback)
        return host_error(ErrorKind::Io, "XDG_RUNTIME_DIR is not usable (" + *unusable +
                                             "), nor is the fallback: " + fallback.error().message);
    on_warning("single instance: not using XDG_RUNTIME_DIR: " + *unusable + "; using " + *fallback +
               " instead");
    return fallback;
}

Result<std::string> instance_folder() {
    return instance_folder([](const std::string& line) { print_to_stderr(line); });
}

std::string encode_hand_over(const HandOver& hand_over) {
    std::string out(MAGIC);
    out += '\0';
    out += hand_over.cwd;
    out += '\0';
    for (const auto& arg : hand_over.args) {
        out += arg;
        out += '\0';
    }
    return out;
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
    std::vector<std::string> fields;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;  // the last field is cut short
        fields.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    if (fields.size() < 2 || fields[0] != MAGIC)
        return std::nullopt;
    HandOver hand_over;
    hand_over.cwd = std::move(fields[1]);
    hand_over.args.assign(std::make_move_iterator(fields.begin() + 2),
                          std::make_move_iterator(fields.end()));
    return hand_over;
}

Result<InstanceClaim> claim_single_instance(const InstancePaths& paths, const HandOver& hand_over) {
    for (int attempt = 0; attempt < CLAIM_TRIES; ++attempt) {
        posix::UniqueFd lock(
            ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.get() < 0)
            return io_error("cannot open the single-instance lock " + paths.lock, errno);
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto listener = bind_listener(paths.socket);
            if (!listener)
                return std::unexpected(listener.error());
            return InstanceClaim{
                std::make_unique<InstanceServer>(paths, lock.release(), *listener)};
        }
        if (errno != EWOULDBLOCK)
            return io_error("cannot lock " + paths.lock, errno);
        lock.reset();
        auto delivered = deliver(paths.socket, hand_over);
        if (!delivered)
            return std::unexpected(delivered.error());
        if (*delivered == Delivery::Delivered)
            return InstanceClaim{};
        std::this_thread::sleep_for(CLAIM_PAUSE);
    }
    return host_error(ErrorKind::Io,
                      "an instance holds " + paths.lock + " but does not accept the hand-over");
}

InstanceServer::InstanceServer(InstancePaths paths, int lock_fd, int listen_fd)
    : paths_(std::move(paths)), lock_fd_(lock_fd), listen_fd_(listen_fd) {}

InstanceServer::~InstanceServer() {
    release();
}

Status InstanceServer::start(std::function<void(HandOver)> on_hand_over,
                             std::function<void(std::string)> on_warning) {
    if (listen_fd_ < 0)
        return host_error(ErrorKind::Failed, "the single-instance socket was released");
    if (thread_.joinable())
        return host_error(ErrorKind::Failed, "the single-instance listener runs already");
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0)
        return io_error("cannot create the listener's stop pipe", errno);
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

namespace {

using Clock = std::chrono::steady_clock;

// One peer of the listener: what it has sent so far, and until when it may take.
struct Peer {
    std::unique_ptr<posix::UniqueFd> fd;
    std::string received;
    Clock::time_point deadline;
};

enum class Read { More, Complete, Failed, TooLong };

// Takes what the peer has sent without waiting for more.
Read read_available(Peer& peer) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::recv(peer.fd->get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Read::More : Read::Failed;
        if (n == 0)
            return Read::Complete;
        peer.received.append(buffer.data(), static_cast<std::size_t>(n));
        if (peer.received.size() > MAX_MESSAGE)
            return Read::TooLong;
    }
}

// The peer that has waited longest without sending a byte (the peers are in the order they
// came), or the end.
std::vector<Peer>::iterator oldest_silent(std::vector<Peer>& peers) {
    return std::find_if(peers.begin(), peers.end(),
                        [](const Peer& peer) { return peer.received.empty(); });
}

// Keeps a flood of bad peers from flooding standard error: at most WARNING_LINES lines in any
// second. Once one is left out, the rest are only counted until the last line written is a
// second old; then the count goes out in one line (and at the end), so nothing is left out
// without a word and a steady flood gives one count a second, not a count for every gap.
class WarningLimit {
  public:
    explicit WarningLimit(const std::function<void(std::string)>& sink) : sink_(sink) {}

    void warn(std::string line) {
        const auto now = Clock::now();
        flush(now);
        if (left_out_ > 0 || (count_ == WARNING_LINES && now - written_[next_] < SPAN)) {
            ++left_out_;
            return;
        }
        write(std::move(line), now);
    }
    // Writes the count of what was left out once its time has come.
    void flush(Clock::time_point now) {
        if (const auto at = due(); at && now >= *at)
            write_count(now);
    }
    // When `flush` will write the count it holds.
    std::optional<Clock::time_point> due() const {
        if (left_out_ == 0)
            return std::nullopt;
        return written_[(next_ + WARNING_LINES - 1) % WARNING_LINES] + SPAN;
    }
    // The listener ends: a count still held goes out now.
    void finish() {
        if (left_out_ > 0)
            write_count(Clock::now());
    }

  private:
    static constexpr auto SPAN = std::chrono::seconds(1);

    void write(std::string line, Clock::time_point now) {
        sink_(std::move(line));
        // Once full, `written_[next_]` is the oldest of the last WARNING_LINES lines.
        written_[next_] = now;
        next_ = (next_ + 1) % WARNING_LINES;
        count_ = std::min(count_ + 1, WARNING_LINES);
    }
    void write_count(Clock::time_point now) {
        write("single instance: left out " + std::to_string(left_out_) + " more warning" +
                  (left_out_ == 1 ? "" : "s") + " (at most " + std::to_string(WARNING_LINES) +
                  " lines a second)",
              now);
        left_out_ = 0;
    }

    const std::function<void(std::string)>& sink_;
    std::array<Clock::time_point, WARNING_LINES> written_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::uint64_t left_out_ = 0;
};

}  // namespace

void InstanceServer::set_peer_deadline(std::chrono::milliseconds deadline) {
    peer_deadline_ = deadline;
}

// Every peer is served at once and side by side: a peer that connects and then stalls, or many
// that sit idle, cannot hold up the one real launch among them. Each peer is read as soon as it
// is accepted, when a launch has mostly sent its whole message already, and again whenever it
// sends more; it has a short deadline for the whole message. Only so many wait at a time: to
// make room the listener drops the oldest peer that has sent nothing, never one that is talking
// while a silent one is held.
void InstanceServer::serve(const std::function<void(HandOver)>& on_hand_over,
                           const std::function<void(std::string)>& on_warning) {
    WarningLimit limit(on_warning);
    const auto warn = [&limit](std::string line) { limit.warn(std::move(line)); };
    // Serves a peer whose message is whole and drops one that failed; answers whether it stays.
    const auto settle = [&](Peer& peer, Read state) {
        switch (state) {
            case Read::Complete:
                if (auto hand_over = decode_hand_over(peer.received)) {
                    on_hand_over(std::move(*hand_over));
                    // A launcher that left early gets no acknowledgement.
                    (void)posix::send_all(peer.fd->get(), std::string_view(&ACK, 1));
                } else {
                    warn("single instance: dropped a hand-over that was malformed (" +
                         std::to_string(peer.received.size()) + " bytes)");
                }
                return false;
            case Read::TooLong:
                warn("single instance: dropped a hand-over over " + std::to_string(MAX_MESSAGE) +
                     " bytes");
                return false;
            case Read::Failed:
                warn("single instance: dropped a peer whose connection failed");
                return false;
            case Read::More:
                break;
        }
        return true;
    };
    std::vector<Peer> peers;
    // Frees places down to MAX_PEERS - 1 with the oldest silent peers, each read once more
    // first: it may have spoken since. Answers false when every peer held is talking.
    const auto make_room = [&] {
        while (peers.size() >= MAX_PEERS) {
            const auto silent = oldest_silent(peers);
            if (silent == peers.end())
                return false;
            if (!settle(*silent, read_available(*silent))) {
                peers.erase(silent);  // served, or failed
                continue;
            }
            if (!silent->received.empty())
                continue;  // talking now: it keeps its place
            warn("single instance: dropped a peer that had sent nothing, to make room");
            peers.erase(silent);
        }
        return true;
    };
    std::vector<pollfd> fds;
    const int flags = ::fcntl(listen_fd_, F_GETFL);
    ::fcntl(listen_fd_, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        fds.assign({{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}});
        auto wake = limit.due().value_or(Clock::time_point::max());
        for (const Peer& peer : peers) {
            fds.push_back({peer.fd->get(), POLLIN, 0});
            wake = std::min(wake, peer.deadline);
        }
        int timeout = -1;
        if (wake != Clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        limit.flush(Clock::now());

        // Those that finished, failed or ran out of time leave; the rest keep their place.
        std::vector<Peer> kept;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            if (fds[i + 2].revents != 0 && !settle(peer, read_available(peer)))
                continue;
            if (now >= peer.deadline) {
                warn("single instance: dropped a peer that sent no whole hand-over within " +
                     std::to_string(peer_deadline_.count()) + " ms");
                continue;
            }
            kept.push_back(std::move(peer));
        }
        peers = std::move(kept);

        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // A batch at a time: a flood of connections must not keep the peers already held, their
        // deadlines and the stop request waiting.
        for (std::size_t accepted = 0; accepted < ACCEPT_BATCH; ++accepted) {
            auto fd = std::make_unique<posix::UniqueFd>(
                ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
            if (fd->get() < 0) {
                const int err = errno;
                if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED)
                    break;
                // Out of descriptors: a waiting peer gives its own back, a silent one first, or,
                // with none waiting, the listener pauses instead of spinning on a socket it
                // cannot take.
                if (!peers.empty()) {
                    const auto silent = oldest_silent(peers);
                    warn("single instance: dropped a waiting peer: " +
                         std::string(std::strerror(err)));
                    peers.erase(silent == peers.end() ? peers.begin() : silent);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                break;
            }
            const auto uid = peer_uid(fd->get());
            if (!uid || *uid != ::geteuid()) {
                warn("single instance: refused a hand-over from another user (uid " +
                     (uid ? std::to_string(*uid) : std::string("unknown")) + ")");
                continue;
            }
            Peer peer{std::move(fd), {}, Clock::now() + peer_deadline_};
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
                peers.erase(peers.begin());
            }
            peers.push_back(std::move(peer));
        }
    }
    limit.finish();
}

void InstanceServer::release() {
    if (thread_.joinable()) {
        const char stop = 1;
        while (::write(stop_pipe_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int& fd : stop_pipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        // Still under the lock: the socket is ours to remove.
        ::unlink(paths_.socket.c_str());
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

HandOver current_launch() {
    HandOver launch;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(cmdline)),
                            std::istreambuf_iterator<char>());
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        launch.args.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    std::error_code ec;
    launch.cwd = std::filesystem::current_path(ec).string();
    return launch;
}

}  // namespace host::facilities
