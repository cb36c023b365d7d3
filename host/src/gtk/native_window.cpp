// Windows on GTK. Sizes inside GTK are logical (application) pixels; the host reports physical
// pixels, so every size that leaves this file is multiplied by the window's integer scale.
// Key presses go to the program's key handler before any web view sees them.
#include "gtk/native_window.hpp"

#include <cmath>

#include "gtk/gtk_backend.hpp"
#include "gtk/icon_pixbuf.hpp"
#include "gtk/key_press.hpp"
#include "gtk/native_webview.hpp"
#include "host/startup_trace.hpp"

// A GtkFixed whose minimum size is zero. A plain GtkFixed asks for the bounding box of its
// children, which would stop the user from making the window smaller than the web views the
// last layout placed: the layout only shrinks them after the window has shrunk.
G_DECLARE_FINAL_TYPE(KivFixed, kiv_fixed, KIV, FIXED, GtkFixed)
struct _KivFixed {
    GtkFixed parent_instance;
};
G_DEFINE_TYPE(KivFixed, kiv_fixed, GTK_TYPE_FIXED)

static void kiv_fixed_get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
    GTK_WIDGET_CLASS(kiv_fixed_parent_class)->get_preferred_width(widget, minimum, natural);
    *minimum = 0;
}
static void kiv_fixed_get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
    GTK_WIDGET_CLASS(kiv_fixed_parent_class)->get_preferred_height(widget, minimum, natural);
    *minimum = 0;
}
static void kiv_fixed_class_init(KivFixedClass* klass) {
    GTK_WIDGET_CLASS(klass)->get_preferred_width = kiv_fixed_get_preferred_width;
    GTK_WIDGET_CLASS(klass)->get_preferred_height = kiv_fixed_get_preferred_height;
}
static void kiv_fixed_init(KivFixed*) {}

namespace host::gtk {

std::uint32_t to_physical(int logical, int scale) {
    if (logical <= 0 || scale <= 0)
        return 0;
    return static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

namespace {

int logical_pixels(double value) {
    return static_cast<int>(std::lround(std::max(0.0, value)));
}

Error window_destroyed(const std::string& label) {
    return Error{ErrorKind::WindowNotFound, "window not found: " + label};
}

// How long the window keeps its old picture for a new child web view that has not drawn yet: a
// page that is slow to draw, or never draws, is still shown this soon. A page of the same site
// draws in well under a third of it.
constexpr guint NEW_VIEW_HOLD_MS = 300;

// The next tab's view is made this long after a child's first frame: late enough to leave that
// child's load, and the program's start, to themselves, and soon enough for the next tab.
constexpr guint SPARE_VIEW_DELAY_MS = 500;

// Whether WebKit composites pages (it reads the same variable). A composited page's frames are
// drawn and sent on by another thread, and the next one waits until the view has been drawn on
// screen with the last, so a view kept out of sight stops at its first frame: there the window
// shows each new view at once.
bool compositing() {
    const char* off = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    return !off || std::string_view(off) == "0";
}

}  // namespace

NativeWindow::NativeWindow(GtkBackend& backend, std::string label)
    : WindowImpl(std::move(label)), backend_(backend), stage_(!compositing()) {}

NativeWindow::~NativeWindow() {
    stop_stage_timer();
    stop_spare_timer();
    spare_.reset();
    signals_.clear();
    if (alive_ && window_)
        gtk_widget_destroy(window_.get());
}

Result<detail::CreatedWindow> NativeWindow::create(GtkBackend& backend,
                                                   const detail::WindowSpec& spec) {
    auto window = owned_on_main_thread(backend, new NativeWindow(backend, spec.label));
    window->window_ = glib::GRef<GtkWidget>::share(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* gtk_window = window->gtk_window();
    gtk_window_set_title(gtk_window, spec.title.c_str());
    const int width = logical_pixels(spec.inner_size.width),
              height = logical_pixels(spec.inner_size.height);
    gtk_window_set_default_size(gtk_window, std::max(width, 1), std::max(height, 1));
    gtk_window_set_decorated(gtk_window, spec.decorations);
    if (spec.icon)
        if (auto pixbuf = icon_pixbuf(*spec.icon))
            gtk_window_set_icon(gtk_window, pixbuf.get());

    window->fixed_ =
        glib::GRef<GtkWidget>::share(GTK_WIDGET(g_object_new(kiv_fixed_get_type(), nullptr)));
    gtk_container_add(GTK_CONTAINER(gtk_window), window->fixed_.get());
    const int scale = gtk_widget_get_scale_factor(window->window_.get());
    window->last_size_ = {to_physical(width, scale), to_physical(height, scale)};
    window->connect_signals();

    NativeWebview::Spec own{spec.label,      spec.page_url,     {0, 0},
                            spec.inner_size, spec.page_scripts, true};
    auto webview = NativeWebview::create(backend, window, own);
    if (!webview) {
        window->destroy();
        return std::unexpected(webview.error());
    }
    window->own_ = *webview;
    gtk_widget_show(window->fixed_.get());
    if (spec.visible)
        gtk_widget_show(window->window_.get());
    return detail::CreatedWindow{window, *webview};
}

void NativeWindow::connect_signals() {
    GtkWidget* w = window_.get();
    signals_.emplace_back(w, "delete-event", G_CALLBACK(on_delete), this);
    signals_.emplace_back(w, "destroy", G_CALLBACK(on_destroy), this);
    signals_.emplace_back(w, "configure-event", G_CALLBACK(on_configure), this);
    signals_.emplace_back(w, "window-state-event", G_CALLBACK(on_window_state), this);
    signals_.emplace_back(w, "focus-in-event", G_CALLBACK(on_focus_in), this);
    signals_.emplace_back(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
    // Before the window's own handling, which hands the key to the focused web view: a key the
    // program takes never reaches a page.
    signals_.emplace_back(w, "key-press-event", G_CALLBACK(on_key_press), this);
}

Status NativeWindow::send_message(WindowMessage message) {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    GtkWindow* w = gtk_window();
    switch (message) {
        case WindowMessage::Show:
            gtk_widget_show(window_.get());
            break;
        case WindowMessage::Hide:
            gtk_widget_hide(window_.get());
            break;
        case WindowMessage::Minimize:
            gtk_window_iconify(w);
            break;
        case WindowMessage::Unminimize:
            gtk_window_deiconify(w);
            break;
        case WindowMessage::Maximize:
            gtk_window_maximize(w);
            break;
        case WindowMessage::Unmaximize:
            gtk_window_unmaximize(w);
            break;
        case WindowMessage::SetFocus:
            gtk_window_present(w);
            break;
    }
    return {};
}

Result<bool> NativeWindow::is_maximized() {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    return gtk_window_is_maximized(gtk_window()) != FALSE;
}

Result<bool> NativeWindow::is_minimized() {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> NativeWindow::is_visible() {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    return gtk_widget_get_visible(window_.get()) != FALSE;
}

Result<double> NativeWindow::scale_factor() {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    return static_cast<double>(gtk_widget_get_scale_factor(window_.get()));
}

Result<PhysicalSize> NativeWindow::inner_size() {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    int width = 0, height = 0;
    gtk_window_get_size(gtk_window(), &width, &height);
    const int scale = gtk_widget_get_scale_factor(window_.get());
    return PhysicalSize{to_physical(width, scale), to_physical(height, scale)};
}

Status NativeWindow::start_dragging() {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    // The page's call arrives after the press; once the button is up there is nothing to drag,
    // and a move started then would follow the pointer until the next click.
    if (!press_.held || press_.button != GDK_BUTTON_PRIMARY)
        return {};
    press_.held = false;
    gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(press_.button), press_.x_root,
                               press_.y_root, press_.time);
    return {};
}

Status NativeWindow::destroy() {
    if (!alive_)
        return {};
    // The "destroy" handler reports the end to the core.
    gtk_widget_destroy(window_.get());
    return {};
}

Result<std::shared_ptr<detail::WebviewImpl>> NativeWindow::add_child_webview(
    const detail::ChildWebviewSpec& spec) {
    if (!alive_)
        return std::unexpected(window_destroyed(label()));
    NativeWebview::Spec child{spec.label, spec.url.str(),    spec.position,
                              spec.size,  spec.page_scripts, false};
    auto webview = HOST_TRY(NativeWebview::create(backend_, shared_from_this(), child));
    const ChildStage::Id id = next_child_++;
    webview->set_stage_id(id);
    children_[id] = webview;
    stage(stage_.add(id));
    if (auto own = own_.lock())
        own->start_held_load();
    return std::shared_ptr<detail::WebviewImpl>(std::move(webview));
}

void NativeWindow::show_child(NativeWebview& child) {
    stage(stage_.show(child.stage_id()));
}

void NativeWindow::hide_child(NativeWebview& child) {
    stage(stage_.hide(child.stage_id()));
}

void NativeWindow::child_framed(NativeWebview& child) {
    stage(stage_.first_frame(child.stage_id()));
    struct Beside {
        std::weak_ptr<NativeWindow> window;
        std::weak_ptr<NativeWebview> child;
    };
    stop_spare_timer();
    spare_timer_ = g_timeout_add_full(
        G_PRIORITY_LOW, SPARE_VIEW_DELAY_MS,
        [](gpointer data) -> gboolean {
            const auto* beside = static_cast<Beside*>(data);
            if (auto window = beside->window.lock()) {
                window->spare_timer_ = 0;
                window->make_spare_beside(beside->child);
            }
            return G_SOURCE_REMOVE;
        },
        new Beside{weak_from_this(), child.weak_from_this()},
        [](gpointer data) { delete static_cast<Beside*>(data); });
}

void NativeWindow::child_gone(NativeWebview& child) {
    children_.erase(child.stage_id());
    stage(stage_.remove(child.stage_id()));
    review_spare();
}

std::optional<SpareView::Parts> NativeWindow::take_spare(const std::string& url) {
    if (!spare_ || !spare_->serves(url))
        return std::nullopt;
    auto parts = spare_->take();
    spare_.reset();
    return parts;
}

void NativeWindow::child_committed() {
    review_spare();
}

void NativeWindow::make_spare_beside(const std::weak_ptr<NativeWebview>& weak) {
    auto child = weak.lock();
    if (!alive_ || !child || child->closed || !child->view())
        return;
    const char* uri = webkit_web_view_get_uri(child->view());
    if (!uri || (spare_ && spare_->serves(uri)))
        return;
    spare_ = std::make_unique<SpareView>(child->view(), uri, fixed());
    if (tab_trace_on())
        trace_tab("window " + label() + ": a view made ahead for the next tab beside " +
                  child->label());
}

void NativeWindow::review_spare() {
    if (!spare_)
        return;
    if (!spare_->ended()) {
        for (const auto& entry : children_) {
            auto child = entry.second.lock();
            const char* uri = child && !child->closed && child->view()
                                  ? webkit_web_view_get_uri(child->view())
                                  : nullptr;
            if (uri && same_origin(spare_->site(), uri))
                return;
        }
    }
    spare_.reset();
}

void NativeWindow::stop_spare_timer() {
    if (spare_timer_)
        g_source_remove(std::exchange(spare_timer_, 0));
}

void NativeWindow::stage(const ChildStage::Effect& effect) {
    for (const auto& action : effect.actions) {
        auto it = children_.find(action.id);
        auto child = it == children_.end() ? nullptr : it->second.lock();
        if (!child)
            continue;
        switch (action.kind) {
            case ChildStage::Action::Kind::park:
                child->park();
                break;
            case ChildStage::Action::Kind::place:
                child->place();
                break;
            case ChildStage::Action::Kind::hide:
                child->conceal();
                break;
        }
    }
    if (effect.timer == ChildStage::Effect::Timer::keep)
        return;
    stop_stage_timer();
    if (effect.timer != ChildStage::Effect::Timer::start)
        return;
    stage_timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, NEW_VIEW_HOLD_MS,
        [](gpointer data) -> gboolean {
            if (auto window = static_cast<std::weak_ptr<NativeWindow>*>(data)->lock()) {
                window->stage_timer_ = 0;
                if (tab_trace_on())
                    trace_tab("window " + window->label() + ": no first frame in time");
                window->stage(window->stage_.time_out());
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<NativeWindow>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<NativeWindow>*>(data); });
}

void NativeWindow::stop_stage_timer() {
    if (stage_timer_)
        g_source_remove(std::exchange(stage_timer_, 0));
}

void NativeWindow::remember_press(const GdkEventButton& event) {
    press_ = {event.button, static_cast<gint>(event.x_root), static_cast<gint>(event.y_root),
              event.time, true};
}

void NativeWindow::remember_release(const GdkEventButton& event) {
    if (event.button == press_.button)
        press_.held = false;
}

void NativeWindow::raise_child(GtkWidget* child, int x, int y) {
    GtkFixed* container = fixed();
    if (!container || gtk_widget_get_parent(child) != GTK_WIDGET(container))
        return;
    const glib::Owned<GList> children(gtk_container_get_children(GTK_CONTAINER(container)));
    GList* last = g_list_last(children.get());
    if (last && last->data == child)
        return;
    // Held while out of the container, which drops its own reference on removal.
    const auto held = glib::GRef<GtkWidget>::share(child);
    gtk_container_remove(GTK_CONTAINER(container), child);
    gtk_fixed_put(container, child, x, y);
}

void NativeWindow::on_destroyed() {
    if (!alive_)
        return;
    alive_ = false;
    auto self = shared_from_this();
    stop_stage_timer();
    stop_spare_timer();
    spare_.reset();
    signals_.clear();
    detail::notify_window_destroyed(*self);
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto window = static_cast<NativeWindow*>(self)->shared_from_this();
    if (detail::notify_close_requested(*window))
        window->destroy();
    return TRUE;  // the window goes only through destroy(), after the core has had its say
}

void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
    static_cast<NativeWindow*>(self)->on_destroyed();
}

gboolean NativeWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    auto window = static_cast<NativeWindow*>(self)->shared_from_this();
    if (auto own = window->own_.lock())
        own->fill(event->width, event->height);
    const int scale = gtk_widget_get_scale_factor(widget);
    // Only a change is a resize: the size the window was made with is not reported again, and
    // neither is a configure that only moved the window.
    const PhysicalSize size{to_physical(event->width, scale), to_physical(event->height, scale)};
    if (size != window->last_size_) {
        window->last_size_ = size;
        detail::notify_window_event(*window, WindowEventKind::Resized, size);
    }
    const std::pair<int, int> position{event->x, event->y};
    if (window->alive_ && window->last_position_ && *window->last_position_ != position)
        detail::notify_window_event(*window, WindowEventKind::Moved);
    window->last_position_ = position;
    return FALSE;
}

gboolean NativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    static_cast<NativeWindow*>(self)->state_ = event->new_window_state;
    return FALSE;
}

gboolean NativeWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto window = static_cast<NativeWindow*>(self)->shared_from_this();
    detail::notify_window_event(*window, WindowEventKind::Focused);
    return FALSE;
}

gboolean NativeWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto key = key_press_of(event->keyval, static_cast<GdkModifierType>(event->state));
    if (!key)
        return FALSE;
    auto window = static_cast<NativeWindow*>(self)->shared_from_this();
    return detail::notify_key_press(*window, *key) ? TRUE : FALSE;
}

gboolean NativeWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto window = static_cast<NativeWindow*>(self)->shared_from_this();
    detail::notify_window_event(*window, WindowEventKind::Unfocused);
    return FALSE;
}

}  // namespace host::gtk
