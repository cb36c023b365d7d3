// The running instance's listener: it holds the single-instance lock and the listening socket
// for the instance's whole life and serves, on a thread of its own, the launches that hand
// themselves over.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "facilities/single_instance/hand_over.hpp"
#include "facilities/single_instance/instance_folder.hpp"
#include "host/error.hpp"
#include "host/posix.hpp"

namespace host::facilities {

class InstanceServer {
  public:
    // Takes over the locked lock file and the socket listening at `paths.socket`.
    InstanceServer(InstancePaths paths, posix::UniqueFd lock, posix::UniqueFd listener);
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
    posix::UniqueFd lock_;
    posix::UniqueFd listener_;
    // The stop pipe: `release` writes a byte, the listener's thread wakes and ends.
    posix::UniqueFd stop_read_;
    posix::UniqueFd stop_write_;
    std::chrono::milliseconds peer_deadline_{1000};
    std::thread thread_;
};

}  // namespace host::facilities
