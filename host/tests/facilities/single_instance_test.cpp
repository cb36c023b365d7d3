// The single-instance socket against real sockets and real processes: a second launch hands
// over, a socket left by a killed instance is replaced, a released instance frees the lock at
// once, and peers of another user are never trusted in either direction.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "facilities/single_instance/instance_claim.hpp"

namespace fs = std::filesystem;
using namespace host::facilities;

namespace {

// Makes a private folder with mkdtemp and removes it, with everything inside, when the object goes
// out of scope.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kiv-si-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Collects what the running instance receives.
struct Inbox {
    // The mutex guards every vector below, because the test reads them while the server's
    // callbacks append to them; warning_times[i] is the arrival time of warnings[i].
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<HandOver> hand_overs;
    std::vector<std::string> warnings;
    std::vector<std::chrono::steady_clock::time_point> warning_times;

    // The returned callback holds this Inbox's address, so the Inbox must outlive the server it is
    // given to; each test declares it before the server, so it is destroyed after it.
    auto on_hand_over() {
        return [this](HandOver h) {
            std::lock_guard lock(mutex);
            hand_overs.push_back(std::move(h));
            cv.notify_all();
        };
    }
    auto on_warning() {
        return [this](std::string w) {
            std::lock_guard lock(mutex);
            warnings.push_back(std::move(w));
            warning_times.push_back(std::chrono::steady_clock::now());
            cv.notify_all();
        };
    }
    std::size_t warning_count() {
        std::lock_guard lock(mutex);
        return warnings.size();
    }
    // Waits until the total number of warnings reaches count, not until count new ones arrive;
    // returns false after 10 s.
    bool wait_for_warning(std::size_t count = 1) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10),
                           [&] { return warnings.size() >= count; });
    }
};

InstancePaths paths_in(const TempFolder& folder) {
    // The paths are derived from the folder and the id com.kiv.test; a failure is recorded as a
    // test failure.
    auto paths = instance_paths_in(folder.path(), "com.kiv.test");
    EXPECT_TRUE(paths.has_value());
    return *paths;
}

std::unique_ptr<InstanceServer> become_primary(
    const InstancePaths& paths, Inbox& inbox,
    std::optional<std::chrono::milliseconds> peer_deadline = std::nullopt) {
    // A claim that comes back with a server makes this process the primary; without one, the
    // launch was handed over and nullptr is returned.
    auto claim = claim_single_instance(paths, HandOver{{"first"}, "/"});
    EXPECT_TRUE(claim.has_value()) << (claim ? "" : claim.error().message);
    if (!claim || !claim->server)
        return nullptr;
    // The peer deadline is set before start, so the listener applies it from its first connection.
    if (peer_deadline)
        claim->server->set_peer_deadline(*peer_deadline);
    EXPECT_TRUE(claim->server->start(inbox.on_hand_over(), inbox.on_warning()).has_value());
    return std::move(claim->server);
}

// Runs `body` in a child process and returns its exit status (or 128 + signal).
int in_child(const std::function<int()>& body) {
    // The child leaves through _exit with the body's result, so it never returns into the test
    // framework or runs the parent's exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A killed child reports 128 plus its signal, as a shell does; for example 128 + 9 = 137 for
    // SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether a launch in another process, as a real second launch is, hands `launch` over.
bool hands_over_from_a_child(const InstancePaths& paths, const HandOver& launch) {
    // A successful claim without a server means the running instance took the hand-over (exit 0);
    // anything else, an error included, exits 1.
    return in_child([&] {
               auto handed = claim_single_instance(paths, launch);
               return handed && !handed->server ? 0 : 1;
           }) == 0;
}

constexpr uid_t NOBODY = 65534;

}  // namespace

TEST(GtkSingleInstance, HandOverEncodingRoundTrips) {
    // Covers no arguments, an empty argument, spaces, non-ASCII text, shell syntax and an empty
    // working directory; each must decode to an equal value.
    const std::vector<HandOver> cases = {
        {{}, "/"},
        {{"kiv-desktop"}, "/home/user"},
        {{"kiv-desktop", "", "--flag=a b", "ação ✓", "$(rm -rf /)"}, "/tmp/pasta com espaço"},
        {{"x"}, ""},
    };
    for (const auto& hand_over : cases) {
        auto decoded = decode_hand_over(encode_hand_over(hand_over));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, hand_over);
    }
}

TEST(GtkSingleInstance, MalformedHandOversAreRejected) {
    const std::string good = encode_hand_over({{"a"}, "/"});
    // Strings with embedded NUL bytes are built with explicit lengths, since construction from a
    // literal stops at the first NUL: 15 characters plus one NUL make 16, and 11 characters plus
    // NUL, slash and NUL make 14.
    const std::vector<std::string> cases = {
        "",
        "kiv-hand-over-1",                     // no field ends
        std::string("kiv-hand-over-1\0", 16),  // no working directory
        std::string("other-magic\0/\0", 14),
        good.substr(0, good.size() - 1),  // the last field is cut short
    };
    for (const auto& bytes : cases)
        EXPECT_FALSE(decode_hand_over(bytes).has_value()) << bytes.size();
}

TEST(GtkSingleInstance, SecondLaunchHandsOverArgumentsAndDirectory) {
    TempFolder folder;
    const auto paths = paths_in(folder);
    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server);

    const HandOver launch{{"kiv-desktop", "--from", "second"}, "/var/tmp"};
    // The inbox is checked without waiting, so the hand-over must reach the callback before the
    // launch's claim returns.
    EXPECT_TRUE(hands_over_from_a_child(paths, launch));
    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.hand_overs.size(), 1u);
    EXPECT_EQ(inbox.hand_overs[0], launch);
    EXPECT_TRUE(inbox.warnings.empty());
}

TEST(GtkSingleInstance, SocketOfAKilledInstanceIsReplaced) {
    TempFolder folder;
    const auto paths = paths_in(folder);
    // The first instance dies without any clean-up, leaving its socket file behind.
    EXPECT_EQ(in_child([&] {
                  auto claim = claim_single_instance(paths, {});
                  if (!claim || !claim->server)
                      return 1;
                  ::raise(SIGKILL);
                  // raise(SIGKILL) never returns, so this line is not reached and the expected
                  // status is 128 + SIGKILL.
                  return 2;
              }),
              128 + SIGKILL);
    // The socket file must outlive the kill; otherwise the test would not cover a stale socket.
    ASSERT_TRUE(fs::exists(paths.socket));

    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server) << "the stale socket must not block a new instance";
    // A claim in this same process now finds the new primary and hands over, which works only if
    // the stale file was replaced by a live socket.
    auto handed = claim_single_instance(paths, {{"again"}, "/"});
    ASSERT_TRUE(handed.has_value());
    EXPECT_FALSE(handed->server);
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.hand_overs.size(), 1u);
}

TEST(GtkSingleInstance, ReleasedInstanceLetsTheNextOneTakeOver) {
    TempFolder folder;
    const auto paths = paths_in(folder);
    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server);
    // release removes the socket file and frees the lock while the server object still exists.
    server->release();
    EXPECT_FALSE(fs::exists(paths.socket));

    // What a restart relies on: the new image finds the lock free at once.
    EXPECT_EQ(in_child([&] {
                  auto claim = claim_single_instance(paths, {});
                  return claim && claim->server ? 0 : 1;
              }),
              0);
    std::lock_guard lock(inbox.mutex);
    // The child became primary itself, so nothing reached the released instance's inbox.
    EXPECT_TRUE(inbox.hand_overs.empty());
}

TEST(GtkSingleInstance, PeerOfAnotherUserIsRefusedByTheInstance) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The folder is then opened to 0755 so that the user nobody can reach the socket inside it.
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const auto paths = paths_in(folder);
    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server);
    // Open the socket to everyone, so only the credential check stands in the way.
    ::chmod(paths.socket.c_str(), 0666);

    // The child's exit codes: 3 when dropping to nobody fails, 4 when the connection is refused, 1
    // when an acknowledgement byte arrives.
    const int got = in_child([&] {
        if (::setuid(NOBODY) != 0)
            return 3;
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, paths.socket.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 4;
        const std::string message = encode_hand_over({{"intruder"}, "/"});
        (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // recv returns 1 only when an acknowledgement byte arrives; 0 or -1 means the instance
        // closed or refused the peer.
        char ack = 0;
        return ::recv(fd, &ack, 1, 0) == 1 ? 1 : 0;  // 0: no acknowledgement
    });
    EXPECT_EQ(got, 0);
    // The refusal must still be reported, as a warning that mentions another user.
    ASSERT_TRUE(inbox.wait_for_warning());
    std::lock_guard lock(inbox.mutex);
    EXPECT_TRUE(inbox.hand_overs.empty());
    EXPECT_NE(inbox.warnings[0].find("another user"), std::string::npos);
}

namespace {

// An instance that another user (nobody) runs at `paths`, in a child process, until it is
// stopped.
class InstanceOfAnotherUser {
  public:
    // Two pipes order the child and the parent: the child writes to ready once its server has
    // started, then blocks reading done until the parent closes its end in stop(). If the child
    // dies early, the parent's read of ready sees end of file and running_ stays false.
    explicit InstanceOfAnotherUser(const InstancePaths& paths) {
        int ready[2], done[2];
        // If either pipe cannot be made, no child is started: pid_ stays -1 and stop returns
        // false.
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The parent's end alone must hold the pipe open, so that its close ends the wait.
            ::close(ready[0]);
            ::close(done[1]);
            // The user is dropped before the claim, so the socket and the lock belong to nobody.
            if (::setuid(NOBODY) != 0)
                ::_exit(3);
            Inbox inbox;
            auto claim = claim_single_instance(paths, {});
            if (!claim || !claim->server ||
                !claim->server->start(inbox.on_hand_over(), inbox.on_warning()))
                ::_exit(4);
            // Exit code 5 reports that a hand-over reached this other user's instance.
            char byte = 1;
            (void)::write(ready[1], &byte, 1);
            (void)::read(done[0], &byte, 1);
            ::_exit(inbox.hand_overs.empty() ? 0 : 5);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char byte = 0;
        // A byte means the server is running; end of file means the child exited before that
        // point.
        running_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    // stop sets pid_ to -1, so a second call, such as the destructor's after an explicit stop,
    // returns false without waiting again.
    ~InstanceOfAnotherUser() { (void)stop(); }
    InstanceOfAnotherUser(const InstanceOfAnotherUser&) = delete;
    InstanceOfAnotherUser& operator=(const InstanceOfAnotherUser&) = delete;

    bool running() const { return running_; }
    // Ends it; true when it ended well and was handed nothing.
    bool stop() {
        if (pid_ <= 0)
            return false;
        ::close(done_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // True only for exit code 0: the child started, stopped on request and was handed nothing.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool running_ = false;
};

}  // namespace

TEST(GtkSingleInstance, InstanceOfAnotherUserIsGivenNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The folder is then opened to 0777 so that nobody can create the lock and the socket in a
    // folder owned by root.
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const auto paths = paths_in(folder);
    InstanceOfAnotherUser theirs(paths);
    ASSERT_TRUE(theirs.running());
    // The claim must fail with a message naming another user instead of handing "secret" and /root
    // to their instance.
    auto claim = claim_single_instance(paths, {{"secret"}, "/root"});
    ASSERT_FALSE(claim.has_value());
    EXPECT_NE(claim.error().message.find("another user"), std::string::npos)
        << claim.error().message;
    // true confirms that their instance received nothing.
    EXPECT_TRUE(theirs.stop());
}

TEST(GtkSingleInstance, SocketPathMustFitAnAddress) {
    // sockaddr_un holds 108 path bytes on Linux; a 121-byte folder path leaves no room for the
    // socket's name, while /run/user/1000 does.
    EXPECT_FALSE(instance_paths_in("/" + std::string(120, 'x'), "com.kiv.desktop").has_value());
    EXPECT_TRUE(instance_paths_in("/run/user/1000", "com.kiv.desktop").has_value());
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
  public:
    // name_ keeps only the pointer, so the name must outlive the object, as the string literals
    // used here do. A variable that was unset leaves old_ empty and is unset again on destruction.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        // A null value unsets the variable for the scope.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(GtkSingleInstance, FallbackFolderIsInsideTheHome) {
    TempFolder home, tmp;
    // With no XDG_RUNTIME_DIR, the folder must come from HOME, not from TMPDIR, even though a
    // folder under TMPDIR with this user's id in its name already exists.
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv tmp_env("TMPDIR", tmp.path().c_str());
    // What another local user could do before: claim the shared temporary folder's name first.
    const std::string squatted = tmp.path() + "/kiv-runtime-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
    // As root, the squatted folder is also given to nobody, so that it really belongs to another
    // user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(squatted.c_str(), NOBODY, NOBODY), 0);
    }

    const std::string expected = home.path() + "/.cache/kiv-runtime";
    auto made = instance_folder();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_EQ(*made, expected);
    // lstat confirms that a real folder with mode 0700 was made, not a link.
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(instance_paths_in(*made, "com.kiv.desktop").has_value());

    // A folder opened to others is closed again; a link in its place is refused.
    ::chmod(expected.c_str(), 0777);
    ASSERT_TRUE(instance_folder().has_value());
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove(expected);
    // The folder is replaced by a link to the temporary folder.
    fs::create_directory_symlink(tmp.path(), expected);
    EXPECT_FALSE(instance_folder().has_value());

    TempFolder runtime_folder;
    ScopedEnv set_runtime("XDG_RUNTIME_DIR", runtime_folder.path().c_str());
    // Once XDG_RUNTIME_DIR names a private folder, that folder is used as it is.
    EXPECT_EQ(instance_folder().value_or(""), runtime_folder.path());
}

TEST(GtkSingleInstance, FallbackFolderKeepsTheSocketPathWithinTheLimit) {
    TempFolder base;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    // Homes whose .cache folder leaves no room for the socket's name, and one too long for any.
    const std::string roomy = base.path() + "/" + std::string(60 - base.path().size(), 'h');
    const std::string cramped = base.path() + "/" + std::string(80 - base.path().size(), 'h');
    ASSERT_TRUE(fs::create_directory(roomy));
    ASSERT_TRUE(fs::create_directory(cramped));
    {
        ScopedEnv home("HOME", roomy.c_str());
        auto folder = instance_folder();
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        // The roomy home gets the shorter .kiv-runtime instead of .cache/kiv-runtime, whose socket
        // path would not fit.
        EXPECT_EQ(*folder, roomy + "/.kiv-runtime");
        EXPECT_TRUE(instance_paths_in(*folder, "com.kiv.desktop").has_value());
    }
    {
        ScopedEnv home("HOME", cramped.c_str());
        auto folder = instance_folder();
        ASSERT_FALSE(folder.has_value());
        // When no place fits, the error points the user to XDG_RUNTIME_DIR.
        EXPECT_NE(folder.error().message.find("XDG_RUNTIME_DIR"), std::string::npos);
    }
}

TEST(GtkSingleInstance, HomeOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    TempFolder home;
    // A home owned by nobody is refused outright; no folder is made in it.
    ASSERT_EQ(::chown(home.path().c_str(), NOBODY, NOBODY), 0);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv home_env("HOME", home.path().c_str());
    EXPECT_FALSE(instance_folder().has_value());
}

namespace {

// A connected client socket, or -1.
int connect_to(const InstancePaths& paths) {
    // On failure the socket is closed before -1 is returned, so a failed call keeps no descriptor
    // open.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths.socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(GtkSingleInstance, StallingAndIdlePeersDoNotDelayAHandOver) {
    TempFolder folder;
    const auto paths = paths_in(folder);
    Inbox inbox;
    // Far longer than the launch below waits for its acknowledgement (5 s): it only gets one
    // when the listener does not serve the others first.
    auto server = become_primary(paths, inbox, std::chrono::seconds(60));
    ASSERT_TRUE(server);

    // Fifty peers connect and send nothing; with a 60 s deadline none of them is dropped while the
    // test runs.
    std::vector<int> idle;
    for (int i = 0; i < 50; ++i) {
        const int fd = connect_to(paths);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // A peer that dribbles a real hand-over, one byte at a time, and never finishes it.
    const int staller = connect_to(paths);
    ASSERT_GE(staller, 0);
    std::atomic<bool> stop{false};
    std::thread dribble([&] {
        const std::string message = encode_hand_over({{"slow"}, "/"});
        // All but the last byte are sent, 100 ms apart, so the message never completes; stop ends
        // the loop once the launch is done.
        for (std::size_t i = 0; i + 1 < message.size() && !stop; ++i) {
            (void)::send(staller, &message[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const HandOver launch{{"kiv-desktop", "real"}, "/"};
    // The real launch runs in a child while the idle and stalling peers stay connected.
    EXPECT_TRUE(hands_over_from_a_child(paths, launch));
    // Set only after the launch, so the staller was still sending while the hand-over happened.
    stop = true;
    dribble.join();
    {
        std::lock_guard lock(inbox.mutex);
        // The unfinished slow message never counts as a hand-over.
        ASSERT_EQ(inbox.hand_overs.size(), 1u);
        EXPECT_EQ(inbox.hand_overs[0], launch);
    }
    for (int fd : idle)
        ::close(fd);
    ::close(staller);
}

TEST(GtkSingleInstance, BadPeersAreDroppedWithOneLineEach) {
    TempFolder folder;
    const auto paths = paths_in(folder);
    Inbox inbox;
    // A 300 ms deadline makes silent and cut-short peers time out quickly; their warning quotes
    // that deadline.
    auto server = become_primary(paths, inbox, std::chrono::milliseconds(300));
    ASSERT_TRUE(server);

    struct Case {
        const char* name;
        std::string bytes;
        bool finish;          // the peer closes its side after sending
        const char* warning;  // what the one line says
    };
    // The over-long case carries one argument of (1 << 20) + 1 = 1,048,577 bytes. Peers that do
    // not finish keep their side open, so only the deadline can end them.
    const std::vector<Case> cases = {
        {"garbage", "GET / HTTP/1.0\r\n\r\n", true, "malformed"},
        {"over-long", encode_hand_over({{std::string((1 << 20) + 1, 'a')}, "/"}), true, "over"},
        {"silent", "", false, "within 300 ms"},
        {"cut short", encode_hand_over({{"a"}, "/"}).substr(0, 10), false, "within 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = inbox.warning_count();
        const int fd = connect_to(paths);
        ASSERT_GE(fd, 0);
        // Sending on a separate thread lets the recv below run even while a large send is still
        // blocked on a full buffer.
        std::thread writer([&] {
            (void)::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
            if (c.finish)
                ::shutdown(fd, SHUT_WR);
        });
        char ack = 0;
        // recv must return 0 or -1: the listener drops the peer without sending the one-byte
        // acknowledgement.
        EXPECT_NE(::recv(fd, &ack, 1, 0), 1) << "a bad peer got an acknowledgement";
        writer.join();
        ::close(fd);
        // Waits for the total to pass the count taken before this peer, then checks that exactly
        // one line was added.
        ASSERT_TRUE(inbox.wait_for_warning(before + 1));
        std::lock_guard lock(inbox.mutex);
        EXPECT_EQ(inbox.warnings.size(), before + 1);
        EXPECT_NE(inbox.warnings.back().find(c.warning), std::string::npos)
            << inbox.warnings.back();
    }
    // The listener still takes a real launch afterwards.
    EXPECT_TRUE(hands_over_from_a_child(paths, {{"after"}, "/"}));
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.hand_overs.size(), 1u);
}

TEST(GtkSingleInstance, RuntimeFolderIsTakenOnlyWhenPrivate) {
    TempFolder home, base;
    ScopedEnv home_env("HOME", home.path().c_str());
    const std::string fallback = home.path() + "/.cache/kiv-runtime";
    const auto folder_with_mode = [&](const char* name, mode_t mode) {
        const std::string path = base.path() + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);  // past the umask
        return path;
    };
    const std::string private_folder = folder_with_mode("private", 0700);
    const std::string link = base.path() + "/link";
    fs::create_directory_symlink(private_folder, link);

    struct Case {
        const char* name;
        std::string runtime;
        bool taken;
        const char* reason;  // what the one line says when it is passed over
    };
    // 0755 is accepted because only write access for others disqualifies a folder; 01777 and 0770
    // are refused with their mode in the line. Each refused case falls back to
    // HOME/.cache/kiv-runtime.
    const std::vector<Case> cases = {
        {"private", private_folder, true, ""},
        {"readable by others", folder_with_mode("readable", 0755), true, ""},
        {"open to everyone, as /tmp is", folder_with_mode("shared", 01777), false,
         "writable by others (mode 1777)"},
        {"writable by its group", folder_with_mode("group", 0770), false,
         "writable by others (mode 0770)"},
        {"a link", link, false, "is a link"},
        {"missing", base.path() + "/missing", false, "cannot inspect"},
        {"relative", "run/user/1000", false, "not an absolute path"},
        {"too long for the socket", "/" + std::string(100, 'r'), false, "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime.c_str());
        std::vector<std::string> lines;
        // The callback collects each line that instance_folder reports about a folder it passes
        // over.
        auto folder = instance_folder([&](std::string line) { lines.push_back(std::move(line)); });
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        EXPECT_EQ(*folder, c.taken ? c.runtime : fallback);
        if (c.taken) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // A passed-over folder yields exactly one line, which names the folder, the reason and the
        // fallback used instead.
        ASSERT_EQ(lines.size(), 1u);
        for (const std::string& part : {c.runtime, std::string(c.reason), fallback})
            EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    }
}

TEST(GtkSingleInstance, RuntimeFolderOfAnotherUserIsPassedOver) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    // mkdtemp makes base 0700; it is opened to 0755 next so that nobody can enter it and reach the
    // folders below.
    TempFolder home, base;
    ::chmod(base.path().c_str(), 0755);
    ScopedEnv home_env("HOME", home.path().c_str());
    const std::string fallback = home.path() + "/.cache/kiv-runtime";
    // sink returns a callback that appends to the given vector, which must outlive the call it is
    // used in.
    const auto sink = [](std::vector<std::string>& lines) {
        return [&lines](std::string line) { lines.push_back(std::move(line)); };
    };

    // Closed to others as a runtime folder should be, but not this user's.
    const std::string theirs = base.path() + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    // If the folder cannot be given to nobody, the case cannot be set up, so the test skips rather
    // than fails.
    if (::chown(theirs.c_str(), NOBODY, NOBODY) != 0)
        GTEST_SKIP() << "cannot hand a folder to uid " << NOBODY << ": " << std::strerror(errno);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", theirs.c_str());
        std::vector<std::string> lines;
        // A 0700 folder owned by another uid is passed over, with one line naming that uid.
        EXPECT_EQ(instance_folder(sink(lines)).value_or(""), fallback);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("belongs to uid 65534"), std::string::npos) << lines[0];
    }

    // A shared folder in which another user has put a lock and a socket first: the instance
    // cannot live there, so it starts in the fallback instead of refusing to start.
    const std::string shared = base.path() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // mkdir's mode is reduced by the umask, so the world-writable sticky mode is set afterwards.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    auto shared_paths = instance_paths_in(shared, "com.kiv.test");
    ASSERT_TRUE(shared_paths.has_value());
    InstanceOfAnotherUser squatter(*shared_paths);
    ASSERT_TRUE(squatter.running());
    // A claim in the shared folder now fails, since another user holds it.
    EXPECT_FALSE(claim_single_instance(*shared_paths, {}).has_value());

    ScopedEnv runtime("XDG_RUNTIME_DIR", shared.c_str());
    std::vector<std::string> lines;
    // instance_folder itself passes over the shared folder, so the instance starts in the
    // fallback, with one line saying why.
    auto folder = instance_folder(sink(lines));
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(*folder, fallback);
    EXPECT_EQ(lines.size(), 1u);
    auto paths = instance_paths_in(*folder, "com.kiv.test");
    ASSERT_TRUE(paths.has_value());
    auto claim = claim_single_instance(*paths, {});
    ASSERT_TRUE(claim.has_value()) << claim.error().message;
    EXPECT_TRUE(claim->server);
    EXPECT_TRUE(squatter.stop());
}

namespace {

// A local process of the same user that opens connections to the instance in a tight loop,
// closing each at once or keeping the last few hundred open, until it is stopped.
class Flooder {
  public:
    // The address is built before fork, so the child only makes system calls. In the child, held
    // is a ring of 256 slots: with hold set, each new connection replaces the one from 256
    // connections earlier, closing it, so at most 256 stay open; without hold each is closed at
    // once. The loop never ends; only the destructor's SIGKILL stops it.
    Flooder(const InstancePaths& paths, bool hold) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, paths.socket.c_str(), sizeof address.sun_path - 1);
        pid_ = ::fork();
        // The parent returns at once, keeping the child's pid.
        if (pid_ != 0)
            return;
        // Nothing but system calls here: the parent has threads. Its descriptors (the lock
        // among them) are not the flooder's to keep.
        ::close_range(3, ~0U, 0);
        std::array<int, 256> held{};
        held.fill(-1);
        for (std::size_t at = 0;; at = (at + 1) % held.size()) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                !hold) {
                ::close(fd);
                continue;
            }
            // Closes the connection that was made 256 iterations earlier before reusing its slot.
            if (held[at] >= 0)
                ::close(held[at]);
            held[at] = fd;
        }
    }
    // Kills the child and reaps it, so no zombie outlives the test.
    ~Flooder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

  private:
    pid_t pid_ = -1;
};

}  // namespace

TEST(GtkSingleInstance, LaunchesHandOverWhileAPeerFloodsTheSocket) {
    struct Case {
        const char* name;
        bool hold;
    };
    for (const Case& c : {Case{"connects and closes", false}, Case{"connects and stays", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto paths = paths_in(folder);
        Inbox inbox;
        auto server = become_primary(paths, inbox);
        ASSERT_TRUE(server);
        std::vector<HandOver> launches;
        {
            // Two flooders run through all five launches and are killed at the end of this block.
            Flooder one(paths, c.hold), two(paths, c.hold);
            // The listener is busy with the flood before the first launch.
            ASSERT_TRUE(inbox.wait_for_warning());
            // Each launch is a child process that must hand over despite the flood.
            for (int i = 0; i < 5; ++i) {
                const HandOver launch{{"kiv-desktop", "launch " + std::to_string(i)}, "/"};
                launches.push_back(launch);
                EXPECT_TRUE(hands_over_from_a_child(paths, launch)) << launch.args[1];
            }
        }
        std::lock_guard lock(inbox.mutex);
        // Compared as ordered vectors: all five launches arrived, in the order they were sent, and
        // no flooder's connection counted as one.
        EXPECT_EQ(inbox.hand_overs, launches);
    }
}

TEST(GtkSingleInstance, WarningsOfAFloodAreFewAndCounted) {
    TempFolder folder;
    const auto paths = paths_in(folder);
    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server);

    // Each peer that connects and leaves without a word is worth one warning.
    constexpr std::size_t PEERS = 3000;
    // Connects and closes 3000 times from the test thread itself.
    for (std::size_t i = 0; i < PEERS; ++i) {
        const int fd = connect_to(paths);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const std::string count_line = "single instance: left out ";
    // A summary line "single instance: left out N" stands for N peers and any other line for one,
    // so the sum must come to exactly 3000. It reads inbox.warnings without locking, so it is only
    // called with the mutex held.
    const auto accounted = [&] {
        std::size_t total = 0;
        for (const std::string& line : inbox.warnings)
            total += line.starts_with(count_line) ? std::stoul(line.substr(count_line.size())) : 1;
        return total;
    };
    std::unique_lock lock(inbox.mutex);
    // The wait ends as soon as every peer is accounted for, or fails after 10 s.
    ASSERT_TRUE(inbox.cv.wait_for(lock, std::chrono::seconds(10), [&] {
        return accounted() >= PEERS;
    })) << accounted();
    EXPECT_EQ(accounted(), PEERS);
    // The last line must be a summary line.
    EXPECT_TRUE(inbox.warnings.back().starts_with(count_line)) << inbox.warnings.back();
    // At most five lines in any second (a little less than a second here: the lines take a
    // moment to arrive).
    constexpr std::size_t LINES = 5;
    std::size_t crowded = 0;
    // Each window covers six consecutive lines, i through i + 5; a window spanning less than 900
    // ms counts as crowded. For example, lines at 0, 100, …, 500 ms span 500 ms and count.
    for (std::size_t i = 0; i + LINES < inbox.warnings.size(); ++i)
        crowded += inbox.warning_times[i + LINES] - inbox.warning_times[i] <
                   std::chrono::milliseconds(900);
    EXPECT_EQ(crowded, 0u) << "of " << inbox.warnings.size() << " lines";
}
