// The shared asynchronous runtime: a fixed pool of workers for tasks and a growing pool for
// blocking jobs. Their threads are never joined, so the pools are never destroyed (a static
// destructor would pull the queue from under a waiting worker).
#include "host/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "host/process.hpp"

namespace host {

namespace detail {

struct TaskState {
    std::atomic<bool> finished{false};
};

namespace {

void run_guarded(const std::function<void()>& work, const char* what) {
    try {
        work();
    } catch (const std::exception& e) {
        print_to_stderr(std::string(what) + " ended abnormally: " + e.what());
    } catch (...) {
        print_to_stderr(std::string(what) + " ended abnormally");
    }
}

// Fixed workers, started on first use.
class WorkerPool {
  public:
    WorkerPool() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            std::thread([this] { work_loop(); }).detach();
    }
    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

  private:
    void work_loop() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

// Blocking jobs may wait for a long time, so every job that finds no idle thread gets a new
// one; a thread idle for a while ends.
class BlockingPool {
  public:
    void submit(std::function<void()> job) {
        bool spawn = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
            if (idle_ < queue_.size()) {
                spawn = true;
                ++threads_;
            }
        }
        if (spawn) {
            std::thread([this] { work_loop(); }).detach();
        } else {
            cv_.notify_one();
        }
    }

  private:
    static constexpr auto IDLE_LIMIT = std::chrono::seconds(10);
    void work_loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (queue_.empty()) {
                ++idle_;
                const bool got = cv_.wait_for(lock, IDLE_LIMIT, [&] { return !queue_.empty(); });
                --idle_;
                if (!got) {
                    --threads_;
                    return;
                }
            }
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
    std::size_t threads_ = 0;
};

// The pools, made on first use. A forked child (a death test, for one) has none of the parent's
// threads, and a lock may have been held by one of them: it starts over with pools of its own.
struct Pools {
    std::mutex mutex;
    WorkerPool* workers = nullptr;
    BlockingPool* blocking = nullptr;
};
std::atomic<Pools*> pools{nullptr};

Pools& current_pools() {
    // The child's handler only lets go; allocating there is not safe.
    static const bool registered = [] {
        return pthread_atfork(nullptr, nullptr, [] { pools.store(nullptr); }) == 0;
    }();
    (void)registered;
    Pools* existing = pools.load(std::memory_order_acquire);
    if (existing)
        return *existing;
    auto* fresh = new Pools();
    if (pools.compare_exchange_strong(existing, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *existing;
}

WorkerPool& workers() {
    Pools& p = current_pools();
    std::lock_guard lock(p.mutex);
    if (!p.workers)
        p.workers = new WorkerPool();
    return *p.workers;
}
BlockingPool& blocking_pool() {
    Pools& p = current_pools();
    std::lock_guard lock(p.mutex);
    if (!p.blocking)
        p.blocking = new BlockingPool();
    return *p.blocking;
}

}  // namespace

std::shared_ptr<TaskState> submit_async(std::function<void()> work) {
    auto state = std::make_shared<TaskState>();
    workers().submit([state, work = std::move(work)] {
        run_guarded(work, "an asynchronous task");
        state->finished.store(true, std::memory_order_release);
    });
    return state;
}

void submit_blocking(std::function<void()> work) {
    // The job wrapper of spawn_blocking_task catches everything itself; this guard is for
    // callers that submit raw work.
    blocking_pool().submit([work = std::move(work)] { run_guarded(work, "a blocking job"); });
}

}  // namespace detail

TaskHandle spawn_async_task(std::function<void()> task) {
    return TaskHandle(detail::submit_async(std::move(task)));
}

namespace {

// Every call gets exactly one reply, whatever the task does.
void answer_guarded(const CommandCall& call,
                    const std::function<void(const CommandCall& call)>& task) {
    try {
        task(call);
    } catch (const std::exception& e) {
        respond_to_command(call,
                           host_error(ErrorKind::Failed,
                                      "command " + call.name() + " ended abnormally: " + e.what()));
    } catch (...) {
        respond_to_command(
            call, host_error(ErrorKind::Failed, "command " + call.name() + " ended abnormally"));
    }
    if (!call.answered())
        respond_to_command(call, host_error(ErrorKind::Failed,
                                            "command " + call.name() + " ended without an answer"));
}

}  // namespace

TaskHandle spawn_command_future(const CommandCall& call,
                                std::function<void(const CommandCall& call)> task) {
    return TaskHandle(
        detail::submit_async([call, task = std::move(task)] { answer_guarded(call, task); }));
}

void spawn_blocking_command(const CommandCall& call,
                            std::function<void(const CommandCall& call)> task) {
    detail::submit_blocking([call, task = std::move(task)] { answer_guarded(call, task); });
}

void detach_task(TaskHandle&& task) {
    TaskHandle dropped(std::move(task));
}

}  // namespace host
