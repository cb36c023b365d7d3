// The single-instance hand-over on Linux: a Unix-domain socket guarded by an flock on a lock
// file beside it. The running instance holds the lock for its whole life and listens; a later
// launch finds the lock taken and hands its arguments and working directory over the socket.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/error.hpp"

namespace host::facilities {

struct InstancePaths {
    std::string socket;
    std::string lock;
};

// The socket and lock of `identifier` inside `folder`; an error when the socket's path does not
// fit an AF_UNIX address.
Result<InstancePaths> instance_paths_in(const std::string& folder, std::string_view identifier);

// The folder for the instance files: $XDG_RUNTIME_DIR when it is a folder of this user's that
// others cannot write to (not a link, an absolute path with room for the socket's name), or
// else a folder of the user's own with mode 0700 in the home (created when missing; refused
// when it is a link or someone else's, closed when it is open to others). A runtime folder that
// is set but passed over is told to `on_warning` in one line naming the folder used instead;
// without `on_warning`, that line goes to standard error.
Result<std::string> instance_folder(const std::function<void(std::string)>& on_warning);
Result<std::string> instance_folder();

struct HandOver {
    std::vector<std::string> args;
    std::string cwd;
    friend bool operator==(const HandOver&, const HandOver&) = default;
};

// The wire form of a hand-over: a magic word, then the working directory and each argument,
// every field ended by a NUL byte (none of them can hold one).
std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

class InstanceServer;

// Either this process became the running instance (`server` set), or it handed `hand_over` to
// the one that runs (`server` null).
struct InstanceClaim {
    std::unique_ptr<InstanceServer> server;
};

// Takes the instance lock, replacing a socket that a killed instance left behind, or hands
// `hand_over` to the instance holding the lock. A socket that answers for another user is never
// given anything.
Result<InstanceClaim> claim_single_instance(const InstancePaths& paths, const HandOver& hand_over);

// The running instance: holds the lock, owns the listening socket and its thread.
class InstanceServer {
  public:
    InstanceServer(InstancePaths paths, int lock_fd, int listen_fd);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // How long one peer may take for its whole message (default 1 s); before `start`.
    void set_peer_deadline(std::chrono::milliseconds deadline);
    // Starts listening. Peers are served side by side, so none can delay another, and a flood
    // of connections that send nothing makes room for a launch that talks. Every hand-over
    // from a peer of the same user reaches `on_hand_over` on the listener's own thread, after
    // which the peer gets its acknowledgement; a refused peer, a malformed or over-long
    // message, a peer past its deadline and one dropped to make room are told to `on_warning`
    // (one line each) and dropped. At most 5 such lines go out in any second; those beyond are
    // counted, and the count follows in one line once there is room again.
    Status start(std::function<void(HandOver)> on_hand_over,
                 std::function<void(std::string)> on_warning);
    // Stops listening, removes the socket and releases the lock, so that a new instance can
    // take over at once (a restart). Idempotent; not concurrent with itself.
    void release();

  private:
    void serve(const std::function<void(HandOver)>& on_hand_over,
               const std::function<void(std::string)>& on_warning);

    InstancePaths paths_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::chrono::milliseconds peer_deadline_{1000};
    std::thread thread_;
};

// This process's command line (from /proc/self/cmdline) and working directory.
HandOver current_launch();

}  // namespace host::facilities
