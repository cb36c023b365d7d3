// Claiming the single instance: the lock, not the socket file, says whether an instance runs,
// since the kernel drops an flock when its holder dies. The running instance holds the lock for
// its whole life; a later launch finds it taken and hands its launch over the socket instead.
#pragma once

#include <memory>

#include "facilities/single_instance/hand_over.hpp"
#include "facilities/single_instance/instance_folder.hpp"
#include "facilities/single_instance/instance_server.hpp"
#include "host/error.hpp"

namespace host::facilities {

// Either this process became the running instance (`server` set), or it handed `hand_over` to
// the one that runs (`server` null).
struct InstanceClaim {
    std::unique_ptr<InstanceServer> server;
};

// Takes the instance lock, replacing a socket that a killed instance left behind, or hands
// `hand_over` to the instance holding the lock. A socket that answers for another user is never
// given anything.
Result<InstanceClaim> claim_single_instance(const InstancePaths& paths, const HandOver& hand_over);

}  // namespace host::facilities
