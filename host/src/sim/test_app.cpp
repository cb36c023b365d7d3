// Test applications on the sim: an application run on a thread of its own, test access
// policies, and a small test context.
#include "host/process.hpp"
#include "sim/sim_state.hpp"

namespace host::sim {

namespace {

// A call is allowed only when a rule is set and returns true; without a rule every command is
// refused.
class RuleAccess : public AccessPolicy {
  public:
    RuleAccess(AccessRule rule, Scope opener)
        : rule_(std::move(rule)), opener_(std::move(opener)) {}
    Status check(const CallerInfo& caller, std::string_view key) const override {
        if (rule_ && rule_(caller, key))
            return {};
        return host_error(ErrorKind::NotAllowed,
                          "command " + std::string(key) + " not allowed for webview " +
                              std::string(caller.webview_label) + " by the test access rules");
    }
    // Only the opener facility has a global scope; any other name gives null.
    const Scope* global_scope(std::string_view facility) const override {
        return facility == "opener" ? &opener_ : nullptr;
    }

  private:
    AccessRule rule_;
    Scope opener_;
};

// Its span serves as the pixel data of the 2 by 2 icon in make_test_context.
constexpr std::uint8_t TEST_ICON_PIXELS[16] = {255, 0, 0,   255, 0,   255, 0,   255,
                                               0,   0, 255, 255, 255, 255, 255, 255};

}  // namespace

std::shared_ptr<const AccessPolicy> make_access_policy(AccessRule rule, Scope opener_scope) {
    return std::make_shared<RuleAccess>(std::move(rule), std::move(opener_scope));
}

// Every command is allowed, and the opener scope admits mailto, tel, http and https addresses.
std::shared_ptr<const AccessPolicy> allow_all_access() {
    Scope opener;
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
        opener.allow.push_back(nlohmann::json{{"url", pattern}});
    return make_access_policy([](const CallerInfo&, std::string_view) { return true; },
                              std::move(opener));
}

AppContext make_test_context(std::shared_ptr<const AccessPolicy> access) {
    AppContext context;
    context.config.product_name = "KIV Test";
    context.config.version = "0.1.3";
    context.config.identifier = "com.kiv.test";
    context.package.name = "kiv-test";
    context.package.version = SemVer{0, 1, 3, {}, {}};
    // The one icon fills the application, default window and tray slots.
    const IconImage icon{2, 2, std::span<const std::uint8_t>(TEST_ICON_PIXELS)};
    context.app_icon = icon;
    context.default_window_icon = icon;
    context.tray_icon = icon;
    context.access = std::move(access);
    return context;
}

// Shared between the TestApp and its thread, so the thread can still report after the TestApp has
// moved on; all fields are read and written under `mutex`.
struct TestApp::Run {
    std::mutex mutex;
    std::condition_variable cv;
    AppHandle app;
    std::optional<Error> build_error;
    bool ready = false;
    bool ended = false;
    int result = 0;
};

TestApp::TestApp(ApplicationBuilder builder, AppContext context, RunEventCallback on_run_event)
    : sim_(prepare()), run_(std::make_shared<Run>()) {
    thread_ = std::thread([run = run_, builder = std::move(builder), context = std::move(context),
                           on_run_event = std::move(on_run_event)]() mutable {
        auto built = build_application(std::move(builder), std::move(context));
        // A failed build still sets `ended` and notifies, so stop() and wait_for_end() do not wait
        // forever.
        if (!built) {
            std::lock_guard lock(run->mutex);
            run->build_error = built.error();
            run->ended = true;
            run->cv.notify_all();
            return;
        }
        {
            std::lock_guard lock(run->mutex);
            // The handle is published before the loop runs, so stop() can reach the loop.
            run->app = built->handle();
        }
        const int result = run_application(
            std::move(*built), [run, on_run_event](const AppHandle& app, const RunEvent& event) {
                // The test's own callback sees each event before the ready flag is set.
                if (on_run_event)
                    on_run_event(app, event);
                if (event.kind() == RunEventKind::Ready) {
                    std::lock_guard lock(run->mutex);
                    run->ready = true;
                    run->cv.notify_all();
                }
            });
        std::lock_guard lock(run->mutex);
        run->result = result;
        run->ended = true;
        run->cv.notify_all();
    });
}

TestApp::~TestApp() {
    stop();
}

AppHandle TestApp::app() const {
    std::lock_guard lock(run_->mutex);
    return run_->app;
}

std::optional<Error> TestApp::build_error() const {
    std::lock_guard lock(run_->mutex);
    return run_->build_error;
}

bool TestApp::wait_until_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(run_->mutex);
    // A failed build never sets `ready`, so this waits out the full timeout and returns false.
    return run_->cv.wait_for(lock, timeout, [&] { return run_->ready; });
}

std::optional<int> TestApp::wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(run_->mutex);
    // Nullopt on timeout; the thread keeps running.
    if (!run_->cv.wait_for(lock, timeout, [&] { return run_->ended; }))
        return std::nullopt;
    return run_->result;
}

int TestApp::stop() {
    if (thread_.joinable()) {
        AppHandle app;
        {
            // A stop right after the start must still reach the loop, so wait for the build.
            std::unique_lock lock(run_->mutex);
            run_->cv.wait(lock, [&] { return run_->app || run_->ended; });
            app = run_->app;
        }
        if (app) {
            // Ends the loop from inside, past the run-event callback: a test stops whatever the
            // program would veto.
            auto state = sim_->state();
            // The backend pointer is read under the state mutex because it is written under that
            // lock; post_internal is used because it is never made to fail on demand.
            std::lock_guard lock(state->mutex);
            if (state->backend)
                (void)state->backend->post_internal(
                    [backend = state->backend] { backend->quit_loop(); });
        }
        // After the join, later calls skip this block and only return the stored result, which is
        // 0 when the build failed.
        thread_.join();
        std::lock_guard lock(run_->mutex);
        run_->app = AppHandle();
    }
    std::lock_guard lock(run_->mutex);
    return run_->result;
}

}  // namespace host::sim
