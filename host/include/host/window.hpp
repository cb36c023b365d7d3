// Windows: creation with their own web view, lookup by label, requests, getters and events.
// Requests made on the main thread are carried out at once; from other threads they are
// queued, and getters then wait for the main thread's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "host/error.hpp"
#include "host/host_key.hpp"
#include "host/page_policy.hpp"

namespace host {

namespace detail {
class WindowImpl;
struct CloseVeto;
}  // namespace detail

struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

class Window {
  public:
    explicit Window(std::shared_ptr<detail::WindowImpl> impl) : impl_(std::move(impl)) {}
    detail::WindowImpl& impl(detail::HostKey) const { return *impl_; }
    const std::shared_ptr<detail::WindowImpl>& impl_ptr(detail::HostKey) const { return impl_; }

  private:
    std::shared_ptr<detail::WindowImpl> impl_;
};

const std::string& window_label(const Window& window);
AppHandle window_app_handle(const Window& window);

// A key pressed in a window, whichever of its web views has the keyboard.
struct KeyPress {
    // As pages name keys: "F5", "ArrowLeft", "BrowserBack", ...; a character key by its text,
    // letters in lower case whatever Shift or Caps Lock say ("r").
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// Sees every key press in the window before its web views do; true when it took the key,
// which then goes no further. Runs on the main thread.
using KeyHandler = std::function<bool(const Window& window, const KeyPress& key)>;

struct WindowConfig {
    std::string label;  // also the label of the window's own web view
    std::string page;   // an embedded asset path, e.g. "index.html"
    std::string title;
    LogicalSize inner_size{800, 600};
    bool visible = true;
    bool decorations = true;
    // The window's own web view's handlers, in place before its page starts to load.
    NavigationHandler on_navigation = {};
    FailedPageHandler on_failed_page = {};
    KeyHandler on_key = {};
};

// Creates a window with its own web view showing an embedded page; waits for the main thread
// when called elsewhere.
Result<Window> create_webview_window(const AppHandle& app, WindowConfig config);
std::optional<Window> find_window_by_label(const AppHandle& app, std::string_view label);

enum class WindowMessage { Show, Hide, Minimize, Unminimize, Maximize, Unmaximize, SetFocus };
Status send_window_message(const Window& window, WindowMessage message);

Result<bool> is_window_maximized(const Window& window);
Result<bool> is_window_minimized(const Window& window);
Result<bool> is_window_visible(const Window& window);
// Physical pixels per logical pixel.
Result<double> window_scale_factor(const Window& window);
// Inner (client) size in physical pixels.
Result<PhysicalSize> window_inner_size(const Window& window);

enum class WindowEventKind { Resized, CloseRequested, Focused, Unfocused, Moved, Destroyed };

class WindowEvent {
  public:
    WindowEvent(WindowEventKind kind, PhysicalSize size, std::shared_ptr<detail::CloseVeto> veto)
        : kind_(kind), size_(size), veto_(std::move(veto)) {}
    WindowEventKind kind() const { return kind_; }
    // The new inner size in physical pixels (Resized only).
    PhysicalSize size() const { return size_; }
    const std::shared_ptr<detail::CloseVeto>& veto_state(detail::HostKey) const { return veto_; }

  private:
    WindowEventKind kind_;
    PhysicalSize size_;
    std::shared_ptr<detail::CloseVeto> veto_;
};

// Refuses the pending close (CloseRequested only; otherwise nothing happens).
void veto_window_close(const WindowEvent& event);

// A handler for every event of one window, called on the main thread for the window's life.
void add_window_event_listener(const Window& window,
                               std::function<void(const WindowEvent& event)> listener);

}  // namespace host
