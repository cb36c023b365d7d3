// One idle source drains the whole queue in a batch, so a burst of posts from the runtime's
// workers costs one wake-up of the loop; tasks posted by a running task wait for the next batch,
// which keeps the loop free to draw in between.
#include "gtk/main_queue.hpp"

#include <utility>

namespace host::gtk {

Status MainQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return host_error(ErrorKind::PostFailed, "the event loop has ended");
    tasks_.push_back(std::move(task));
    schedule_locked();
    return {};
}

void MainQueue::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    schedule_locked();
}

void MainQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
        if (source_) {
            g_source_destroy(source_.get());
            source_.reset();
            scheduled_ = false;
        }
    }
    // Destroyed outside the lock: a waiter released by a task's destruction may post again.
    dropped.clear();
}

void MainQueue::schedule_locked() {
    if (!open_ || closed_ || scheduled_ || tasks_.empty())
        return;
    scheduled_ = true;
    source_.reset(g_idle_source_new());
    g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source_.get(), &MainQueue::dispatch, this, nullptr);
    g_source_attach(source_.get(), context_);
}

gboolean MainQueue::dispatch(gpointer self) {
    auto& queue = *static_cast<MainQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex_);
        batch.swap(queue.tasks_);
        queue.scheduled_ = false;
        queue.source_.reset();
    }
    queue.pause_ = false;
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        task();
        task = nullptr;
        if (queue.pause_)
            break;
    }
    if (!batch.empty()) {
        std::lock_guard lock(queue.mutex_);
        if (!queue.closed_) {
            while (!batch.empty()) {
                queue.tasks_.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            queue.schedule_locked();
        }
    }
    return G_SOURCE_REMOVE;
}

}  // namespace host::gtk
