// Ownership of GLib values for every part of the host: a strong GObject reference, a signal
// connection that is cut when its owner goes, and sole owners for the values GLib frees by a
// function of their own (errors, byte buffers, strings, addresses, variants and their iterators,
// lists, folders, sources, contexts).
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace host::glib {

// One strong reference to a GObject (or to a floating one, which it sinks).
template <class T>
class GRef {
  public:
    GRef() = default;
    // Takes over a reference the caller owns ("transfer full").
    static GRef adopt(T* object) {
        GRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own; a floating reference is sunk.
    static GRef share(T* object) {
        GRef ref;
        ref.object_ = object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr;
        return ref;
    }
    ~GRef() { reset(); }
    GRef(const GRef& other)
        : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
    GRef& operator=(const GRef& other) {
        if (this != &other)
            *this = GRef(other);
        return *this;
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_)
            g_object_unref(std::exchange(object_, nullptr));
    }

  private:
    T* object_ = nullptr;
};

// One signal handler on one instance. Disconnects when destroyed, unless the instance went
// first (a weak pointer notices that, so a finalised instance is never touched).
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                     GConnectFlags flags = GConnectFlags(0))
        : instance_(G_OBJECT(instance)),
          id_(g_signal_connect_data(instance, signal, callback, data, nullptr, flags)) {
        g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    }
    ~SignalConnection() { disconnect(); }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { take(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            take(other);
        }
        return *this;
    }

    void disconnect() {
        if (!instance_)
            return;
        g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
        if (g_signal_handler_is_connected(instance_, id_))
            g_signal_handler_disconnect(instance_, id_);
        instance_ = nullptr;
        id_ = 0;
    }

  private:
    void take(SignalConnection& other) {
        if (!other.instance_)
            return;
        g_object_remove_weak_pointer(other.instance_,
                                     reinterpret_cast<gpointer*>(&other.instance_));
        instance_ = std::exchange(other.instance_, nullptr);
        id_ = std::exchange(other.id_, 0);
        g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    }

    GObject* instance_ = nullptr;
    gulong id_ = 0;
};

// How a GLib value that is not a GObject is let go, by its type.
template <auto release>
struct FreeWith {
    template <class T>
    void operator()(T* value) const noexcept {
        release(value);
    }
};
template <class T>
struct Free;
template <>
struct Free<GError> : FreeWith<g_error_free> {};
template <>
struct Free<GBytes> : FreeWith<g_bytes_unref> {};
template <>
struct Free<GUri> : FreeWith<g_uri_unref> {};
template <>
struct Free<gchar> : FreeWith<g_free> {};
template <>
struct Free<GVariant> : FreeWith<g_variant_unref> {};
template <>
struct Free<GDir> : FreeWith<g_dir_close> {};
template <>
struct Free<GList> : FreeWith<g_list_free> {};  // the list only, not what its links point to
template <>
struct Free<GVariantIter> : FreeWith<g_variant_iter_free> {};
template <>
struct Free<GSource> : FreeWith<g_source_unref> {};
template <>
struct Free<GMainContext> : FreeWith<g_main_context_unref> {};

// The sole owner of a GLib value the caller owns ("transfer full"), e.g. Owned<GBytes>.
template <class T>
using Owned = std::unique_ptr<T, Free<T>>;
// A string that GLib allocated and the caller must g_free.
using OwnedText = Owned<gchar>;

// The GError a GLib call may set through its last parameter: pass `error.out()`; whatever error
// the call set is freed with the slot.
class ErrorSlot {
  public:
    ErrorSlot() = default;
    ~ErrorSlot() { clear(); }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ErrorSlot(ErrorSlot&&) = delete;
    ErrorSlot& operator=(ErrorSlot&&) = delete;

    // For the call's GError** parameter; an error held from an earlier call is freed first.
    GError** out() noexcept {
        clear();
        return &error_;
    }
    const GError* get() const noexcept { return error_; }
    explicit operator bool() const noexcept { return error_ != nullptr; }
    // The error's message, or `fallback` when the call set no error or one without a message.
    std::string message(std::string_view fallback) const {
        return error_ && error_->message ? std::string(error_->message) : std::string(fallback);
    }

  private:
    void clear() noexcept {
        if (error_)
            g_error_free(std::exchange(error_, nullptr));
    }

    GError* error_ = nullptr;
};

}  // namespace host::glib
