// The download handler of every tab: a download that the user's click or key in the page started
// goes ahead, one that the page starts by itself only within the page's budget; every download
// that goes ahead tells the user where the file went, or that it failed.
#pragma once

#include "host/download.hpp"
#include "page_policy/rate_budget.hpp"

namespace kiv {

// One download a page starts without the user per this period, whether from the page or from a
// frame inside it.
class DownloadBudget : public RateBudget {
  public:
    static constexpr Clock::duration PERIOD = std::chrono::seconds(10);
    DownloadBudget() : RateBudget(PERIOD) {}
};

// Past the budget the download is refused; the first refusal after each grant writes one line to
// standard error.
host::DownloadResponse on_tab_download(const host::AppHandle& app, DownloadBudget& budget,
                                       const host::DownloadRequest& request);
// A line on standard error with the file's path or the failure, and a desktop notification.
void on_download_end(const host::AppHandle& app, const host::DownloadEnd& end);
// `on_tab_download` with a budget of the tab's own.
host::DownloadHandler download_handler(const host::AppHandle& app);

}  // namespace kiv
