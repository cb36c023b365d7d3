// Inside the sim backend: the records and logs a test reads back, the failures it asked for, and
// the event-loop thread's task queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "core/backend.hpp"
#include "host/sim.hpp"

namespace host::sim {

class SimBackend;

struct Sim::State {
    mutable std::mutex mutex;
    // Failures
    std::multimap<Request, std::string> failures;  // label "" = every label
    // Records
    std::map<std::string, WindowRecord> windows;
    std::map<std::string, WebviewRecord> webviews;
    std::map<std::string, std::function<std::string(const std::string&)>> script_results;
    std::map<std::string, double> scale_factors;
    std::vector<TrayRecord> trays;
    std::vector<NativeEvent> native_events;
    std::vector<Answer> answers;
    std::vector<std::string> stderr_lines;
    std::vector<std::string> opened_urls;
    std::vector<DesktopNotification> notifications;
    std::vector<ExitRequest> exit_requests;
    int restart_count = 0;
    std::optional<std::string> single_instance_identifier;
    // The application, while it exists, and its backend (null once it is gone).
    std::weak_ptr<detail::AppCore> core;
    SimBackend* backend = nullptr;

    // The failure of a request (under `mutex`).
    Status check(Request request, const std::string& label) const;
};

// The sim's event loop: a real thread (the one that calls run_application) draining a queue.
class SimBackend : public detail::Backend {
  public:
    explicit SimBackend(std::shared_ptr<Sim::State> state) : state_(std::move(state)) {}
    ~SimBackend() override;

    Status post(std::function<void()> task) override;
    // Posting for the sim's own controls: never made to fail on demand.
    Status post_internal(std::function<void()> task);
    void run_loop(std::function<void()> on_ready) override;
    void quit_loop() override;
    Result<detail::CreatedWindow> create_window(const detail::WindowSpec& spec) override;
    Status prepare_menu_part(detail::MenuPart part) override;
    Status create_tray_icon(const detail::TraySpec& spec) override;
    Status run_facility_effect(const detail::FacilityEffect& effect) override;
    Status show_notification(const DesktopNotification& notification) override;
    void relaunch() override;
    void on_exit_request(std::optional<int> code, bool vetoed) override;

    const std::shared_ptr<Sim::State>& state() const { return state_; }

  private:
    std::shared_ptr<Sim::State> state_;
    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;
    bool accepting_ = true;
    bool quit_ = false;  // main thread only
};

// Records a delivered event when the script is the core's event dispatch script.
void record_if_event(WebviewRecord& record, const std::string& script);

}  // namespace host::sim
