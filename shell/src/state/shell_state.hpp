// The one shared state record of the process, built by set-up and held by the application
// host for the life of the process; every handler and command looks it up by its type.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "config/config.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

struct ShellState {
    ShellState(AppConfig config, std::shared_ptr<TabManager> tab_manager, std::string theme)
        : config(std::move(config)),
          tab_manager(std::move(tab_manager)),
          current_theme(std::move(theme)) {}

    // Fixed after set-up, so read without a lock.
    const AppConfig config;
    const std::shared_ptr<TabManager> tab_manager;

    // The theme lock: never held together with the tab lock, never across an event emission.
    std::mutex theme_lock;
    std::string current_theme;  // guarded by theme_lock; "light" or "dark"

    // Set by a quit path right before it ends the process; the run-event veto reads it.
    std::atomic<bool> quitting{false};
};

}  // namespace kiv
