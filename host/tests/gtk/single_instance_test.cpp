// The single-instance socket against real sockets and real processes: a second launch hands
// over, a socket left by a killed instance is replaced, a released instance frees the lock at
// once, and peers of another user are never trusted in either direction.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "facilities/single_instance.hpp"

namespace fs = std::filesystem;
using namespace host::facilities;

namespace {

// Makes a unique folder under the system temporary directory with mkdtemp, and removes it with
// everything inside when the object is destroyed.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kiv-si-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the buffer itself and returns that buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Collects what the running instance receives.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<HandOver> hand_overs;
    std::vector<std::string> warnings;

    // The callbacks capture this, so the Inbox must outlive the server started with them. Each
    // append is made under the mutex and wakes any waiter.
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
            cv.notify_all();
        };
    }
    std::size_t warning_count() {
        std::lock_guard lock(mutex);
        return warnings.size();
    }
    // Waits up to 10 s for at least count warnings in total, and returns false on a timeout.
    bool wait_for_warning(std::size_t count = 1) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10),
                           [&] { return warnings.size() >= count; });
    }
};

InstancePaths paths_in(const TempFolder& folder) {
    auto paths = instance_paths_in(folder.path(), "com.kiv.test");
    EXPECT_TRUE(paths.has_value());
    return *paths;
}

// Claims the instance with the hand-over {"first"}, "/". A claim without a server means another
// instance already holds it, and null is returned.
std::unique_ptr<InstanceServer> become_primary(
    const InstancePaths& paths, Inbox& inbox,
    std::optional<std::chrono::milliseconds> peer_deadline = std::nullopt) {
    auto claim = claim_single_instance(paths, HandOver{{"first"}, "/"});
    EXPECT_TRUE(claim.has_value()) << (claim ? "" : claim.error().message);
    if (!claim || !claim->server)
        return nullptr;
    // The deadline for a peer to finish its message is set before start, so it applies from the
    // first connection.
    if (peer_deadline)
        claim->server->set_peer_deadline(*peer_deadline);
    EXPECT_TRUE(claim->server->start(inbox.on_hand_over(), inbox.on_warning()).has_value());
    return std::move(claim->server);
}

// Runs `body` in a child process and returns its exit status (or 128 + signal).
int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // The child's result becomes its exit status through _exit, which skips atexit handlers and
    // test teardown in the forked copy.
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal number, so SIGKILL gives 128 + SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The uid the root-only tests switch to in order to act as another user.
constexpr uid_t NOBODY = 65534;

}  // namespace

TEST(GtkSingleInstance, HandOverEncodingRoundTrips) {
    // These cases check that empty argument lists, empty strings, spaces, non-ASCII text, shell
    // characters and an empty working directory all survive encoding and decoding unchanged.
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
    // The two-argument std::string constructor keeps the embedded "\0" bytes that a plain literal
    // would stop at. The cases show that decoding needs the right magic, a terminator after every
    // field, a working directory and a complete last field.
    const std::vector<std::string> cases = {
        "",
        "kiv-hand-over-1",                     // no field ends
        std::string("kiv-hand-over-1\0", 16),  // no working directory
        std::string("other-magic\0/\0", 14),
        good.substr(0, good.size() - 1),  // the last field is cut short
    };
    // The size is logged instead of the bytes, which may not print.
    for (const auto& bytes : cases)
        EXPECT_FALSE(decode_hand_over(bytes).has_value()) << bytes.size();
}

TEST(GtkSingleInstance, SecondLaunchHandsOverArgumentsAndDirectory) {
    TempFolder folder;
    const auto paths = paths_in(folder);
    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server);

    // Another process, as a real second launch is.
    const HandOver launch{{"kiv-desktop", "--from", "second"}, "/var/tmp"};
    // The child must get no server, meaning it handed its launch over to the primary.
    EXPECT_EQ(in_child([&] {
                  auto claim = claim_single_instance(paths, launch);
                  return claim && !claim->server ? 0 : 1;
              }),
              0);
    // There is no wait here: the test counts on the hand-over being in the inbox by the time the
    // child's claim has returned.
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
                  return 2;
              }),
              128 + SIGKILL);
    ASSERT_TRUE(fs::exists(paths.socket));

    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server) << "the stale socket must not block a new instance";
    // A claim made from this process must find the new primary and hand over to it, giving it
    // exactly one hand-over.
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
    // release() must remove the socket file at once, before the server object is destroyed.
    server->release();
    EXPECT_FALSE(fs::exists(paths.socket));

    // What a restart relies on: the new image finds the lock free at once.
    EXPECT_EQ(in_child([&] {
                  auto claim = claim_single_instance(paths, {});
                  return claim && claim->server ? 0 : 1;
              }),
              0);
    std::lock_guard lock(inbox.mutex);
    EXPECT_TRUE(inbox.hand_overs.empty());
}

// The folder is opened to 0755 so that the other user can reach the socket inside it.
TEST(GtkSingleInstance, PeerOfAnotherUserIsRefusedByTheInstance) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const auto paths = paths_in(folder);
    Inbox inbox;
    auto server = become_primary(paths, inbox);
    ASSERT_TRUE(server);
    // Open the socket to everyone, so only the credential check stands in the way.
    ::chmod(paths.socket.c_str(), 0666);

    // The child becomes the other user, connects directly, sends a valid hand-over and closes its
    // writing side. Exit 3 means setuid failed, exit 4 means connect failed, 1 means an
    // acknowledgement byte came back, and 0 means none did.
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
        char ack = 0;
        // recv returns 0 on an orderly close or -1 on an error; either counts as no
        // acknowledgement.
        return ::recv(fd, &ack, 1, 0) == 1 ? 1 : 0;  // 0: no acknowledgement
    });
    EXPECT_EQ(got, 0);
    // The warning may be logged after the child has exited, so the test waits for it instead of
    // reading at once.
    ASSERT_TRUE(inbox.wait_for_warning());
    std::lock_guard lock(inbox.mutex);
    EXPECT_TRUE(inbox.hand_overs.empty());
    EXPECT_NE(inbox.warnings[0].find("another user"), std::string::npos);
}

TEST(GtkSingleInstance, InstanceOfAnotherUserIsGivenNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const auto paths = paths_in(folder);
    // ready tells the parent that the child's server is running. done keeps the child alive until
    // the parent's claim has finished.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    // Here the other user's process is the primary, in a folder opened to 0777. The root parent's
    // claim must fail with an error naming another user, instead of handing its arguments to that
    // process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setuid(NOBODY) != 0)
            ::_exit(3);
        Inbox inbox;
        auto claim = claim_single_instance(paths, {});
        if (!claim || !claim->server ||
            !claim->server->start(inbox.on_hand_over(), inbox.on_warning()))
            ::_exit(4);
        char byte = 1;
        (void)::write(ready[1], &byte, 1);
        (void)::read(done[0], &byte, 1);
        ::_exit(inbox.hand_overs.empty() ? 0 : 5);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto claim = claim_single_instance(paths, {{"secret"}, "/root"});
    ASSERT_FALSE(claim.has_value());
    EXPECT_NE(claim.error().message.find("another user"), std::string::npos)
        << claim.error().message;
    (void)::write(done[1], &byte, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent closes both ends of both pipes; the child's copies close when it calls _exit.
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST(GtkSingleInstance, SocketPathMustFitAnAddress) {
    // A folder of 121 characters leaves no room for the socket name within sun_path, which is 108
    // bytes on Linux, so no paths are made.
    EXPECT_FALSE(instance_paths_in("/" + std::string(120, 'x'), "com.kiv.desktop").has_value());
    EXPECT_TRUE(instance_paths_in("/run/user/1000", "com.kiv.desktop").has_value());
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
  public:
    // Keeps the old value, if there was one. A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts the old value back, or unsets the variable if it had none before.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    // A borrowed pointer: the tests pass string literals, which outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

// With XDG_RUNTIME_DIR unset, instance_folder must not use the per-user name in TMPDIR, even when
// it already exists open to all (and, under root, owned by the other user). It must instead make
// HOME/.cache/kiv-runtime with mode 0700.
TEST(GtkSingleInstance, FallbackFolderIsInsideTheHome) {
    TempFolder home, tmp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv tmp_env("TMPDIR", tmp.path().c_str());
    // What another local user could do before: claim the shared temporary folder's name first.
    const std::string squatted = tmp.path() + "/kiv-runtime-" + std::to_string(::geteuid());
    // mkdir's mode is narrowed by the umask. The folder only needs to exist under that name.
    ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(squatted.c_str(), NOBODY, NOBODY), 0);
    }

    const std::string expected = home.path() + "/.cache/kiv-runtime";
    auto made = instance_folder();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_EQ(*made, expected);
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
    fs::create_directory_symlink(tmp.path(), expected);
    EXPECT_FALSE(instance_folder().has_value());

    // When XDG_RUNTIME_DIR is set, it is returned exactly as given.
    ScopedEnv set_runtime("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(instance_folder().value_or(""), "/run/user/4242");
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
        // In a 61-character home the fallback is HOME/.kiv-runtime rather than .cache/kiv-runtime,
        // and the socket path made in it still fits.
        EXPECT_EQ(*folder, roomy + "/.kiv-runtime");
        EXPECT_TRUE(instance_paths_in(*folder, "com.kiv.desktop").has_value());
    }
    {
        ScopedEnv home("HOME", cramped.c_str());
        auto folder = instance_folder();
        ASSERT_FALSE(folder.has_value());
        // In the 81-character home no fallback fits, and the error points the user to
        // XDG_RUNTIME_DIR.
        EXPECT_NE(folder.error().message.find("XDG_RUNTIME_DIR"), std::string::npos);
    }
}

TEST(GtkSingleInstance, HomeOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    TempFolder home;
    // A home owned by the other user must be refused as the place for the fallback folder.
    ASSERT_EQ(::chown(home.path().c_str(), NOBODY, NOBODY), 0);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv home_env("HOME", home.path().c_str());
    EXPECT_FALSE(instance_folder().has_value());
}

namespace {

// A connected client socket, or -1.
int connect_to(const InstancePaths& paths) {
    // SOCK_CLOEXEC keeps these descriptors out of the children the test forks.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte of sun_path stays zero from the {} initialiser, so the path is always
    // terminated.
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

    std::vector<int> idle;
    // Fifty connections that never send a byte, made before the real launch.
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
        // The loop stops one byte before the end (i + 1 < size), so the hand-over never completes.
        // stop ends it early, at 100 ms per byte.
        for (std::size_t i = 0; i + 1 < message.size() && !stop; ++i) {
            (void)::send(staller, &message[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const HandOver launch{{"kiv-desktop", "real"}, "/"};
    EXPECT_EQ(in_child([&] {
                  auto handed = claim_single_instance(paths, launch);
                  return handed && !handed->server ? 0 : 1;
              }),
              0);
    // The dribbling thread is stopped and joined before the inbox is checked and the descriptors
    // are closed.
    stop = true;
    dribble.join();
    {
        std::lock_guard lock(inbox.mutex);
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
    // A 300 ms deadline makes a silent or unfinished peer time out quickly.
    auto server = become_primary(paths, inbox, std::chrono::milliseconds(300));
    ASSERT_TRUE(server);

    struct Case {
        const char* name;
        std::string bytes;
        bool finish;          // the peer closes its side after sending
        const char* warning;  // what the one line says
    };
    // A garbage request must be called malformed, and a hand-over carrying 1 MiB + 1 characters
    // must be reported as over the limit. The two peers that never finish must each time out with
    // a warning naming the 300 ms deadline.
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
        // The write runs on its own thread, so a send blocked on a full socket buffer cannot stop
        // the main thread from reaching recv.
        std::thread writer([&] {
            (void)::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
            if (c.finish)
                ::shutdown(fd, SHUT_WR);
        });
        char ack = 0;
        // When the listener drops a bad peer, recv returns 0 or -1, never the single
        // acknowledgement byte.
        EXPECT_NE(::recv(fd, &ack, 1, 0), 1) << "a bad peer got an acknowledgement";
        writer.join();
        ::close(fd);
        ASSERT_TRUE(inbox.wait_for_warning(before + 1));
        std::lock_guard lock(inbox.mutex);
        // Each bad peer must add exactly one warning line.
        EXPECT_EQ(inbox.warnings.size(), before + 1);
        EXPECT_NE(inbox.warnings.back().find(c.warning), std::string::npos)
            << inbox.warnings.back();
    }
    // The listener still takes a real launch afterwards.
    EXPECT_EQ(in_child([&] {
                  auto handed = claim_single_instance(paths, {{"after"}, "/"});
                  return handed && !handed->server ? 0 : 1;
              }),
              0);
    std::lock_guard lock(inbox.mutex);
    // Only the final, real launch may reach the inbox.
    EXPECT_EQ(inbox.hand_overs.size(), 1u);
}
