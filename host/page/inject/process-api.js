// The process facility's page API: __HOST__.process.exit(code) and relaunch(). Does nothing in
// a page without the host's page global.
"use strict";
window.__HOST__?.__addFacility?.("process", (invoke) => ({
  exit: (code = 0) => invoke("plugin:process|exit", { code }),
  relaunch: () => invoke("plugin:process|restart", {}),
}));
