// Errors of the application host: every host operation returns a value or one of these.
// The shell passes `describe_host_error` of them on as its own error text.
#pragma once

#include <expected>
#include <string>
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
};

struct Error {
    ErrorKind kind = ErrorKind::Failed;
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// The display text of a host error.
std::string describe_host_error(const Error& error);

inline std::unexpected<Error> host_error(ErrorKind kind, std::string message) {
    return std::unexpected(Error{kind, std::move(message)});
}

}  // namespace host
