// Building an application: the backend from the plug, the core facilities and the registered
// ones. Kept apart so a program that never builds an application needs no backend to link.
#include "core/app_core.hpp"
#include "host/startup_trace.hpp"

namespace host {

namespace detail {
// Facilities of the core itself; they are always there.
std::unique_ptr<Facility> make_window_facility();
std::unique_ptr<Facility> make_app_facility();
std::unique_ptr<Facility> make_event_facility();
}  // namespace detail

Result<Application> build_application(ApplicationBuilder&& builder, AppContext&& context) {
    ApplicationBuilder taken(std::move(builder));
    std::vector<Plugin> plugins = std::move(taken.state(detail::host_key).plugins);
    auto core = std::make_shared<detail::AppCore>(std::move(context),
                                                  std::move(taken.state(detail::host_key)));
    // Until the loop runs, the building thread stands for the main thread, so requests made
    // before `run_application` on it are carried out at once instead of waiting for a loop.
    core->set_main_thread(std::this_thread::get_id());

    std::string error;
    detail::Backend* backend = detail::kiv_host_create_backend(core.get(), &error);
    if (!backend)
        return host_error(ErrorKind::Failed, "failed to start the window system: " + error);
    core->backend.reset(backend);
    trace_startup("build: backend made");

    const AppHandle app(core);
    core->facilities.emplace_back("window", detail::make_window_facility());
    core->facilities.emplace_back("app", detail::make_app_facility());
    core->facilities.emplace_back("event", detail::make_event_facility());
    for (const Plugin& plugin : plugins) {
        const auto& factory = plugin.factory(detail::host_key);
        if (!factory || !factory->create)
            continue;
        auto facility = HOST_TRY(factory->create(app));
        core->facilities.emplace_back(factory->name, std::move(facility));
        core->page_scripts.insert(core->page_scripts.end(), factory->page_scripts.begin(),
                                  factory->page_scripts.end());
    }
    trace_startup("build: facilities made");
    if (Status started = core->backend->start_window_system(); !started)
        return host_error(ErrorKind::Failed,
                          "failed to start the window system: " + started.error().message);
    trace_startup("build: window system started");
    return Application(app);
}

}  // namespace host
