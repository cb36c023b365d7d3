// Compiled by the seam tests only, never built into anything. Each KIV_PROBE_* define reaches
// past a seam that must stay closed; with none, the file must compile, so that the probes fail
// for the seam and not for a fault of their own.
#include "host/app.hpp"
#if defined(KIV_PROBE_HOST_INTERNALS)
#include "core/app_core.hpp"
#elif defined(KIV_PROBE_SIM)
#include "host/sim.hpp"
#elif defined(KIV_PROBE_SHELL_TREE)
// Up the shell's tree: the tab registry stands above the base,
#include "tab_manager/tab_manager.hpp"
// and the program's set-up above the registry.
#include "program/setup.hpp"
#endif

void probe(const host::AppHandle& app) {
#if defined(KIV_PROBE_ACCESSOR)
    (void)app.core({});
#else
    (void)host::is_main_thread(app);
#endif
}
