// The display text of the host's errors.
#include "host/error.hpp"

namespace host {

namespace {

const char* kind_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Failed:
            return "the request failed";
        case ErrorKind::WindowNotFound:
            return "window not found";
        case ErrorKind::WebviewNotFound:
            return "webview not found";
        case ErrorKind::Unsupported:
            return "not supported";
        case ErrorKind::PostFailed:
            return "failed to post a task to the event loop";
        case ErrorKind::InvalidArgument:
            return "invalid command argument";
        case ErrorKind::MissingState:
            return "state not managed";
        case ErrorKind::NotAllowed:
            return "command not allowed";
        case ErrorKind::CommandNotFound:
            return "command not found";
        case ErrorKind::JoinFailed:
            return "task failed to join";
        case ErrorKind::Io:
            return "input/output error";
        case ErrorKind::Network:
            return "network error";
        case ErrorKind::Updater:
            return "update service error";
        case ErrorKind::InvalidInput:
            return "the text does not parse";
    }
    return "the request failed";
}

}  // namespace

// Every host error is created with a complete sentence of its own; the kind only stands in
// when a message was left empty.
std::string describe_host_error(const Error& error) {
    if (!error.message.empty())
        return error.message;
    return kind_text(error.kind);
}

}  // namespace host
