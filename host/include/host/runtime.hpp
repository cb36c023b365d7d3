// The host's shared multi-threaded asynchronous runtime (a fixed pool of workers, and a
// separate growing pool for blocking jobs), named operating-system threads, and sleeping.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/command.hpp"
#include "host/error.hpp"
#include "host/host_key.hpp"

namespace host {

namespace detail {
struct TaskState;
// Queues work on the runtime's workers / on the blocking pool. Both are process-wide.
std::shared_ptr<TaskState> submit_async(std::function<void()> work);
void submit_blocking(std::function<void()> work);
}  // namespace detail

// The handle of a task on the runtime; a task runs to its end whether or not it is kept.
class TaskHandle {
  public:
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    const std::shared_ptr<detail::TaskState>& state(detail::HostKey) const { return state_; }

  private:
    std::shared_ptr<detail::TaskState> state_;
};

TaskHandle spawn_async_task(std::function<void()> task);
// Runs an asynchronous command; a task that ends without answering its call answers it with
// an error, so every call gets exactly one reply.
TaskHandle spawn_command_future(const CommandCall& call,
                                std::function<void(const CommandCall& call)> task);
// The same for a command that waits on the network or the disk: it runs on the blocking pool,
// so it never holds one of the fixed workers.
void spawn_blocking_command(const CommandCall& call,
                            std::function<void(const CommandCall& call)> task);
void detach_task(TaskHandle&& task);

// A job on the blocking pool, whose value `await_task_result` waits for.
template <class T>
class BlockingTask {
  public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        std::optional<T> value;
        std::string failure;  // why the job did not run to its end
    };
    explicit BlockingTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    const std::shared_ptr<Shared>& shared() const { return shared_; }

  private:
    std::shared_ptr<Shared> shared_;
};

template <class T>
BlockingTask<T> spawn_blocking_task(std::function<T()> job) {
    auto shared = std::make_shared<typename BlockingTask<T>::Shared>();
    detail::submit_blocking([shared, job = std::move(job)]() mutable {
        std::optional<T> value;
        std::string failure;
        try {
            value.emplace(job());
        } catch (const std::exception& e) {
            failure = std::string("the blocking job ended abnormally: ") + e.what();
        } catch (...) {
            failure = "the blocking job ended abnormally";
        }
        std::lock_guard lock(shared->mutex);
        shared->value = std::move(value);
        shared->failure = std::move(failure);
        shared->done = true;
        shared->done_cv.notify_all();
    });
    return BlockingTask<T>(std::move(shared));
}

// Waits for the job's value, or for its join failure (JoinFailed: it ended abnormally).
template <class T>
Result<T> await_task_result(BlockingTask<T>&& task) {
    auto shared = task.shared();
    std::unique_lock lock(shared->mutex);
    shared->done_cv.wait(lock, [&] { return shared->done; });
    if (!shared->value)
        return host_error(ErrorKind::JoinFailed, shared->failure);
    return std::move(*shared->value);
}

namespace detail {
struct ThreadState;
}

class ThreadHandle {
  public:
    explicit ThreadHandle(std::shared_ptr<detail::ThreadState> state) : state_(std::move(state)) {}
    const std::shared_ptr<detail::ThreadState>& state(detail::HostKey) const { return state_; }

  private:
    std::shared_ptr<detail::ThreadState> state_;
};

// An operating-system thread with a name (cut to 15 bytes on Linux) and, where given, a stack
// size in bytes. An exception that escapes `body` is the thread's fatal stop.
Result<ThreadHandle> spawn_named_thread(std::string name, std::optional<std::size_t> stack_size,
                                        std::function<void()> body);

struct ThreadJoin {
    bool fatal = false;   // the thread ended in a fatal stop
    std::string message;  // what stopped it
};
// Waits without limit for the thread to end.
ThreadJoin join_thread(ThreadHandle&& thread);
// Lets go of the thread; it runs on until its body returns or the process ends.
void detach_thread(ThreadHandle&& thread);

void sleep_current_thread(std::uint64_t seconds, std::uint32_t nanoseconds);

}  // namespace host
