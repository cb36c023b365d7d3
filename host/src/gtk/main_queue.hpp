// The queue of tasks posted to the GLib main loop from any thread: kept until the loop is
// ready, run in posting order on the loop's thread, refused once the loop has ended, and
// destroyed (never leaked) when they will not run.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "core/glib_owners.hpp"
#include "host/error.hpp"

namespace host::gtk {

class MainQueue {
  public:
    explicit MainQueue(GMainContext* context = nullptr) : context_(context) {}
    ~MainQueue() { close(); }
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Any thread. PostFailed once the queue is closed.
    Status post(std::function<void()> task);
    // On the loop's thread, when it is ready: the queued tasks start to run.
    void open();
    // On the loop's thread: the tasks after the running one wait for the next dispatch (the
    // loop is about to end, and `close` will destroy them).
    void pause_batch() { pause_ = true; }
    // Refuses every later post and destroys the tasks that are still queued.
    void close();

  private:
    static gboolean dispatch(gpointer self);
    void schedule_locked();

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool open_ = false;
    bool closed_ = false;
    bool scheduled_ = false;
    bool pause_ = false;  // loop thread only
    glib::Owned<GSource> source_;
};

}  // namespace host::gtk
