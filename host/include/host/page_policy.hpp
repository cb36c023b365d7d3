// What a web view asks its program before and after a page: whether a navigation may go ahead,
// and what to show in place of a page that could not be shown.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/data.hpp"

namespace host {

// The answer to a navigation the page is about to make.
enum class NavigationDecision { Allow, Refuse };

// A navigation as the web engine names it. The address may be one that no parser takes (the
// engine loads more than the strict grammar allows), so a handler judges what it can read.
struct NavigationRequest {
    std::string address;     // the engine's text of the address
    std::string scheme;      // lower case, read whether or not the rest parses; empty: none
    std::optional<Url> url;  // the address parsed as browsers take one, where it parses
};

// Asked before each navigation of the page or of one of its frames, redirects included, and
// before the address the web view was created with loads. A refused navigation loads nothing.
// Runs on the main thread.
using NavigationHandler = std::function<NavigationDecision(const NavigationRequest& request)>;

// Why a page could not be shown.
enum class PageFailureReason {
    ConnectionRefused,      // nothing takes connections at the address
    HostNotFound,           // the name in the address does not resolve
    TimedOut,               // the server did not answer in time
    CertificateNotTrusted,  // the server's certificate did not pass the check
    ProcessEnded,           // the page's web process ended again soon after a reload
    Other,                  // any other failure of the load
};

struct PageFailure {
    std::string address;  // the address that could not be shown
    PageFailureReason reason = PageFailureReason::Other;
};

// The document shown in place of the page, under its address, so a reload of the web view
// tries that address again; nothing leaves the web engine to do what it does by itself. Runs on
// the main thread.
using FailedPageHandler = std::function<std::optional<std::string>(const PageFailure& failure)>;

}  // namespace host
