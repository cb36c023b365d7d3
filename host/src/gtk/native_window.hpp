// A host window on GTK: a toplevel whose client area is a GtkFixed holding the window's own web
// view and its child web views at explicit logical rectangles; it reports resizes (physical
// pixels), focus, moves, close requests and key presses to the core, starts pointer moves from
// the last native button press in any of its web views, and keeps its old picture while a new
// child web view has not drawn yet.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/backend.hpp"
#include "core/glib_owners.hpp"
#include "gtk/child_stage.hpp"
#include "gtk/compat.hpp"
#include "gtk/spare_view.hpp"

namespace host::gtk {

class GtkBackend;
class NativeWebview;

// Physical pixels of a logical length at an integer GTK scale.
std::uint32_t to_physical(int logical, int scale);

// The last native press in a web view of the window, kept until the page asks for a move.
struct SavedPress {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
    bool held = false;  // no release seen since
};

class NativeWindow final : public detail::WindowImpl,
                           public std::enable_shared_from_this<NativeWindow> {
  public:
    static Result<detail::CreatedWindow> create(GtkBackend& backend,
                                                const detail::WindowSpec& spec);
    ~NativeWindow() override;

    Status send_message(WindowMessage message) override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<bool> is_visible() override;
    Result<double> scale_factor() override;
    Result<PhysicalSize> inner_size() override;
    Status start_dragging() override;
    Status destroy() override;
    Result<std::shared_ptr<detail::WebviewImpl>> add_child_webview(
        const detail::ChildWebviewSpec& spec) override;

    GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_.get()) : nullptr; }
    GtkFixed* fixed() const { return fixed_ ? GTK_FIXED(fixed_.get()) : nullptr; }
    bool alive() const { return alive_; }
    void remember_press(const GdkEventButton& event);
    void remember_release(const GdkEventButton& event);
    // Puts the child on top of its siblings (GtkFixed stacks in child order) at (x, y).
    void raise_child(GtkWidget* child, int x, int y);

    // The child web views' show and hide requests, their first frames and their ends, carried
    // out as the window's stage decides (child_stage.hpp).
    void show_child(NativeWebview& child);
    void hide_child(NativeWebview& child);
    void child_framed(NativeWebview& child);
    void child_gone(NativeWebview& child);

    // The view made ahead for a tab at `url`, when there is one for its site. One is made for
    // the site of each child that has drawn, a little after it has, and it goes when no child
    // shows that site any more, so it never keeps a web process alive on its own.
    std::optional<SpareView::Parts> take_spare(const std::string& url);
    void child_committed();

  private:
    NativeWindow(GtkBackend& backend, std::string label);
    void connect_signals();
    void on_destroyed();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    void stage(const ChildStage::Effect& effect);
    void stop_stage_timer();
    void make_spare_beside(const std::weak_ptr<NativeWebview>& child);
    void review_spare();
    void stop_spare_timer();

    GtkBackend& backend_;
    glib::GRef<GtkWidget> window_;
    glib::GRef<GtkWidget> fixed_;
    std::weak_ptr<NativeWebview> own_;
    std::vector<glib::SignalConnection> signals_;
    bool alive_ = true;
    PhysicalSize last_size_{};
    std::optional<std::pair<int, int>> last_position_;
    GdkWindowState state_ = GdkWindowState(0);
    SavedPress press_;
    ChildStage stage_;
    std::map<ChildStage::Id, std::weak_ptr<NativeWebview>> children_;
    ChildStage::Id next_child_ = 1;
    guint stage_timer_ = 0;  // ends the wait for a new child's first frame
    std::unique_ptr<SpareView> spare_;
    guint spare_timer_ = 0;  // makes the next spare view
};

}  // namespace host::gtk
