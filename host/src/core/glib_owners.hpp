// Ownership of GObject references and signal connections for the gtk backend: a strong
// reference that unrefs once, and a connection that is cut when its owner goes, so no callback
// runs after the object it was meant for is gone.
#pragma once

#include <glib-object.h>

#include <utility>

namespace host::gtk {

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

}  // namespace host::gtk
