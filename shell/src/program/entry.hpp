// The program's entry: the shell's builder, the build-time context made on a thread with a
// large stack, and the host's event loop on the main thread for the rest of the process.
#pragma once

namespace kiv {

void shell_main();
// Never returns: the process ends when the event loop ends.
[[noreturn]] void run();

}  // namespace kiv
