// Named operating-system threads with an optional stack size, and sleeping.
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/host_key.hpp"
#include "host/runtime.hpp"

namespace host {

namespace detail {

// Shared through std::shared_ptr by the handle and by the running thread, so whichever side lets
// go last destroys the record.
struct ThreadState {
    std::string name;
    std::function<void()> body;
    pthread_t thread{};
    // Written by the thread before it ends; read only after pthread_join.
    bool fatal = false;
    std::string message;
    // Handle side only.
    bool released = false;  // joined or detached

    // A thread never joined or detached is detached here, so its resources are freed without
    // anyone calling pthread_join.
    ~ThreadState() {
        if (!released)
            pthread_detach(thread);
    }
};

}  // namespace detail

namespace {

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t THREAD_NAME_LIMIT = 15;

// The thread takes the reference that spawn_named_thread put on the heap and deletes the holder.
// Exceptions are caught so that none escapes the thread function.
void* thread_entry(void* raw) {
    auto* holder = static_cast<std::shared_ptr<detail::ThreadState>*>(raw);
    std::shared_ptr<detail::ThreadState> state = std::move(*holder);
    delete holder;
    // pthread_setname_np fails with ERANGE on names longer than the limit, so the name is cut to
    // 15 bytes first.
    pthread_setname_np(pthread_self(), state->name.substr(0, THREAD_NAME_LIMIT).c_str());
    try {
        state->body();
    } catch (const std::exception& e) {
        state->fatal = true;
        state->message = e.what();
    } catch (...) {
        state->fatal = true;
        state->message = "the thread ended with an exception of unknown type";
    }
    // Clearing the body destroys the objects it captured on this thread, even while the handle
    // still keeps the record alive.
    state->body = nullptr;
    return nullptr;
}

}  // namespace

Result<ThreadHandle> spawn_named_thread(std::string name, std::optional<std::size_t> stack_size,
                                        std::function<void()> body) {
    auto state = std::make_shared<detail::ThreadState>();
    state->name = std::move(name);
    state->body = std::move(body);
    // With this flag set, an early error return drops the record without detaching a pthread_t
    // that was never filled in.
    state->released = true;  // until the thread exists there is nothing to detach

    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return host_error(ErrorKind::Failed,
                          std::string("failed to create the thread: ") + std::strerror(rc));
    if (stack_size) {
        if (int rc = pthread_attr_setstacksize(&attr, *stack_size); rc != 0) {
            pthread_attr_destroy(&attr);
            return host_error(ErrorKind::Failed, "failed to set a thread stack of " +
                                                     std::to_string(*stack_size) +
                                                     " bytes: " + std::strerror(rc));
        }
    }
    // The thread gets its own reference to the record. When pthread_create fails, no thread owns
    // the holder, so it is deleted at this point.
    auto* holder = new std::shared_ptr<detail::ThreadState>(state);
    const int rc = pthread_create(&state->thread, &attr, thread_entry, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        return host_error(ErrorKind::Failed,
                          std::string("failed to create the thread: ") + std::strerror(rc));
    }
    state->released = false;
    return ThreadHandle(std::move(state));
}

// The handle is moved into a local, so the caller's handle is emptied whatever the outcome. After
// a successful join, the result carries the fatal flag and message the thread wrote.
ThreadJoin join_thread(ThreadHandle&& thread) {
    ThreadHandle taken(std::move(thread));
    const auto& state = taken.state(detail::host_key);
    if (!state || state->released)
        return {false, "the thread was already joined or detached"};
    // A thread joining itself would never return, so this case is answered with a message instead.
    if (pthread_equal(state->thread, pthread_self()))
        return {false, "a thread cannot join itself"};
    const int rc = pthread_join(state->thread, nullptr);
    // The flag is set even when the join fails, so the destructor never detaches the thread
    // afterwards.
    state->released = true;
    if (rc != 0)
        return {false, std::string("failed to join the thread: ") + std::strerror(rc)};
    return {state->fatal, state->message};
}

// A handle that is empty or already released is ignored, so a second call does nothing.
void detach_thread(ThreadHandle&& thread) {
    ThreadHandle taken(std::move(thread));
    const auto& state = taken.state(detail::host_key);
    if (!state || state->released)
        return;
    pthread_detach(state->thread);
    state->released = true;
}

void sleep_current_thread(std::uint64_t seconds, std::uint32_t nanoseconds) {
    // Whole seconds in `nanoseconds` are carried over. For example, 2,500,000,000 ns adds 2 s and
    // leaves 500,000,000 ns, since timespec needs tv_nsec below one billion. Seconds beyond
    // time_t's range are clamped.
    seconds += nanoseconds / 1'000'000'000u;
    nanoseconds %= 1'000'000'000u;
    constexpr auto MAX_SECONDS = static_cast<std::uint64_t>(std::numeric_limits<time_t>::max());
    timespec wanted{static_cast<time_t>(std::min(seconds, MAX_SECONDS)),
                    static_cast<long>(nanoseconds)};
    timespec left{};
    // An interrupting signal resumes the sleep with the time that was left. Any other error ends
    // the sleep early.
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR)
        wanted = left;
}

}  // namespace host
