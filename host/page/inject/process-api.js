// The process facility's page API: __HOST__.process.exit(code) and relaunch(). Does nothing in
// a page without the host's page global.
(function () {
  "use strict";
  const host = window.__HOST__;
  if (!host || typeof host !== "object" || !host.core) return;
  const invoke = host.core.invoke;
  const process = Object.freeze({
    exit: (code = 0) => invoke("plugin:process|exit", { code }),
    relaunch: () => invoke("plugin:process|restart", {}),
  });
  try {
    Object.defineProperty(host, "process", { value: process, enumerable: true, writable: false, configurable: false });
  } catch (_) {
    // Already defined: the first definition stays.
  }
})();
