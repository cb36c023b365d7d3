// The shell's one saver of the window size, and the wait for its pending save that every way
// out of the program makes first, bounded so that a hung disk cannot keep the program alive.
#pragma once

#include <chrono>

#include "config/size_saver.hpp"

namespace kiv {

inline constexpr std::chrono::milliseconds SIZE_FLUSH_BOUND{2000};

// Started on first use; saves with `save_window_size` on the real configuration files and
// reports its own failures on standard error. It lives as long as the process.
SizeSaver& window_size_saver();
// Waits at most SIZE_FLUSH_BOUND for the pending save.
void flush_window_size();
// Makes the host's exit paths (exit_process, SIGTERM, SIGINT) flush first. Idempotent.
void flush_window_size_at_exit();

}  // namespace kiv
