// Errors of the application host: every host operation returns a value or one of these, and
// HOST_TRY, the one way a failure is passed on unchanged. The shell passes `describe_host_error`
// of them on as its own error text.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace host {

enum class ErrorKind {
    Failed,           // a request the backend could not carry out
    WindowNotFound,   // the window behind a handle is gone
    WebviewNotFound,  // the web view behind a handle is gone
    Unsupported,      // the backend cannot do this at all
    PostFailed,       // the event loop no longer takes tasks
    InvalidArgument,  // a command argument is absent or of the wrong kind
    MissingState,     // a command asked for shared state that was never stored
    NotAllowed,       // the access rules refuse a page call
    CommandNotFound,  // no handler knows the command
    JoinFailed,       // a blocking job ended abnormally or was cancelled
    Io,               // a file or socket operation failed
    Network,          // an HTTP request failed
    Updater,          // the update service failed (its text is the service's own)
    InvalidInput,     // a text does not parse (an address, a version, JSON, a manifest, a key)
};

struct Error {
    ErrorKind kind = ErrorKind::Failed;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// The display text of a host error.
std::string describe_host_error(const Error& error);

inline std::unexpected<Error> host_error(ErrorKind kind, std::string message) {
    return std::unexpected(Error{kind, std::move(message)});
}

namespace detail {

// The value of a result, moved out while the result still lives; nothing for one without a
// value. The shell's KIV_TRY takes it too.
template <class R>
auto take_value(R&& result) {
    if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>)
        return std::move(*result);
}

}  // namespace detail
}  // namespace host

// HOST_TRY(result): the value of a host::Result (nothing for a host::Status); on a failure the
// enclosing function returns that error at once, kind and text unchanged. A statement
// expression, which GCC and Clang both take; `__extension__` keeps -Wpedantic quiet about it.
// Where a failure is reworded on its way out, the code says so itself instead.
#define HOST_TRY(result)                                                                        \
    __extension__({                                                                             \
        auto&& host_try_result = (result);                                                      \
        static_assert(                                                                          \
            std::is_same_v<typename std::remove_cvref_t<decltype(host_try_result)>::error_type, \
                           ::host::Error>,                                                      \
            "HOST_TRY takes a host::Result");                                                   \
        if (!host_try_result)                                                                   \
            return std::unexpected(std::move(host_try_result).error());                         \
        ::host::detail::take_value(std::move(host_try_result));                                 \
    })
