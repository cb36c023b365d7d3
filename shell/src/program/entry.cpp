/*
 * Starts the program. The host builder is made first, then the application context is built on its
 * own thread with an 8 MiB stack and joined. The builder and the context together make the
 * application, whose event loop runs on the calling thread. Every failure before the loop prints a
 * message and exits with code 101. After the loop the process exits with the loop's code.
 */
#include "program/entry.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "app_context.hpp"
#include "host/process.hpp"
#include "host/runtime.hpp"
#include "host/startup_trace.hpp"
#include "program/run_events.hpp"
#include "program/shell_builder.hpp"

namespace kiv {
namespace {

// The generated context is large; the main thread's stack is not meant to hold it.
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8uz * 1024 * 1024;
inline constexpr char CONTEXT_THREAD_NAME[] = "create-context";

[[noreturn]] void fatal_stop(const std::string& message) {
    host::print_to_stderr(message);
    host::exit_process(101);
}

host::AppContext build_context_on_large_stack() {
    std::optional<Expected<host::AppContext>> context;
    // The thread fills `context` through a reference. The join below comes before any read, which
    // keeps the variable alive and its write finished when it is read.
    auto thread = host::spawn_named_thread(CONTEXT_THREAD_NAME, CONTEXT_THREAD_STACK, [&context] {
        context.emplace(build_app_context(embedded_asset_table()));
    });
    if (!thread) {
        fatal_stop("unable to create thread with 8MiB stack: " +
                   host::describe_host_error(thread.error()));
    }
    host::ThreadJoin joined = host::join_thread(std::move(*thread));
    constexpr char FAILED[] = "the generated application context failed during its creation: ";
    // A fatal join, or a thread that ended without setting the context, is reported with the
    // join's message; a context holding an error is reported with that error below.
    if (joined.fatal || !context)
        fatal_stop(FAILED + joined.message);
    if (!*context)
        fatal_stop(FAILED + context->error());
    return std::move(**context);
}

}  // namespace

void shell_main() {
    run();
}

void run() {
    host::trace_startup("run: entered");
    host::ApplicationBuilder builder = create_shell_builder();
    host::AppContext context = build_context_on_large_stack();
    host::trace_startup("run: application context built");
    // Both the builder and the context are moved in; neither is used again here.
    auto app = host::build_application(std::move(builder), std::move(context));
    if (!app)
        fatal_stop("error while running the application: " +
                   host::describe_host_error(app.error()));
    host::trace_startup("run: application built, event loop starts");
    int code = host::run_application(std::move(*app), on_run_event);
    // The loop's own exit code becomes the process's, so run never returns to shell_main.
    host::exit_process(code);
}

}  // namespace kiv
