// The `updater` facility: the page commands check, download, install and download_and_install
// over the update service (core/update), with the updater built from the build-time values. A
// found update is kept under a number (rid) that the page hands back, so the page never
// supplies an address or a signature itself.
#include <map>
#include <mutex>

#include "core/facility.hpp"
#include "core/update/update_service.hpp"
#include "host/runtime.hpp"

namespace host {

namespace detail {

namespace {

struct FoundUpdate {
    Updater updater;
    Update update;
    std::optional<std::vector<std::uint8_t>> package;  // verified bytes, once downloaded
};

// Shared with the command tasks, which may still run when a call's page has gone.
class UpdateTable {
  public:
    std::uint64_t add(Updater updater, Update update) {
        std::lock_guard lock(mutex_);
        const std::uint64_t rid = next_rid_++;
        entries_.emplace(rid, std::make_shared<FoundUpdate>(
                                  FoundUpdate{std::move(updater), std::move(update), {}}));
        return rid;
    }
    std::shared_ptr<FoundUpdate> find(std::uint64_t rid) const {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(rid);
        return it == entries_.end() ? nullptr : it->second;
    }
    void keep_package(const std::shared_ptr<FoundUpdate>& entry,
                      std::vector<std::uint8_t> package) {
        std::lock_guard lock(mutex_);
        entry->package = std::move(package);
    }
    std::optional<std::vector<std::uint8_t>> package_of(
        const std::shared_ptr<FoundUpdate>& entry) const {
        std::lock_guard lock(mutex_);
        return entry->package;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<FoundUpdate>> entries_;
    std::uint64_t next_rid_ = 1;
};

nlohmann::json update_record(std::uint64_t rid, const Update& update) {
    nlohmann::json record = nlohmann::json::object();
    record["rid"] = rid;
    record["version"] = update.version;
    record["currentVersion"] = update.current_version;
    record["date"] = update.pub_date ? nlohmann::json(*update.pub_date) : nlohmann::json(nullptr);
    record["body"] = update.notes ? nlohmann::json(*update.notes) : nlohmann::json(nullptr);
    record["rawJson"] = update.raw;
    return record;
}

Result<std::shared_ptr<FoundUpdate>> entry_of(const UpdateTable& table, const CommandCall& call) {
    const std::uint64_t rid = HOST_TRY(read_command_argument<std::uint64_t>(call, "rid"));
    auto entry = table.find(rid);
    if (!entry)
        return host_error(ErrorKind::InvalidArgument,
                          "no update with rid " + std::to_string(rid) + " was found");
    return entry;
}

Result<nlohmann::json> check(UpdateTable& table, const CommandCall& call) {
    const Updater updater = HOST_TRY(get_updater(call.app()));
    const std::optional<Update> update = HOST_TRY(check_for_update(updater));
    if (!update)
        return nlohmann::json(nullptr);
    const std::uint64_t rid = table.add(updater, *update);
    return update_record(rid, *update);
}

Result<nlohmann::json> download(UpdateTable& table, const CommandCall& call) {
    const auto entry = HOST_TRY(entry_of(table, call));
    auto package = HOST_TRY(download_update(entry->updater, entry->update, nullptr, nullptr));
    table.keep_package(entry, std::move(package));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> install(UpdateTable& table, const CommandCall& call) {
    const auto entry = HOST_TRY(entry_of(table, call));
    auto package = table.package_of(entry);
    if (!package)
        return std::unexpected(
            updater_error("the update " + entry->update.version + " has not been downloaded"));
    // Success ends the process here, so in practice only a failure comes back.
    HOST_TRY(install_update(entry->updater, entry->update, *package));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> download_and_install(UpdateTable& table, const CommandCall& call) {
    const auto entry = HOST_TRY(entry_of(table, call));
    HOST_TRY(download_and_install_update(entry->updater, entry->update, nullptr, nullptr));
    return nlohmann::json(nullptr);
}

}  // namespace

}  // namespace detail

Plugin init_updater_plugin() {
    return detail::make_plugin(
        {.name = "updater",
         .page_scripts = {},
         .create = [](const AppHandle&) -> Result<std::unique_ptr<detail::Facility>> {
             auto table = std::make_shared<detail::UpdateTable>();
             auto facility = std::make_unique<detail::CommandTableFacility>();
             using Command = Result<nlohmann::json> (*)(detail::UpdateTable&, const CommandCall&);
             const std::pair<const char*, Command> commands[] = {
                 {"check", detail::check},
                 {"download", detail::download},
                 {"install", detail::install},
                 {"download_and_install", detail::download_and_install},
             };
             // Each one waits on the network, so none may hold the main thread, nor a worker of
             // the fixed pool, which the tab commands need.
             for (const auto& [name, command] : commands) {
                 facility->add(name, [table, command](const CommandCall& call) {
                     spawn_blocking_command(call, [table, command](const CommandCall& c) {
                         detail::respond_with(c, command(*table, c));
                     });
                 });
             }
             return std::unique_ptr<detail::Facility>(std::move(facility));
         }});
}

}  // namespace host
