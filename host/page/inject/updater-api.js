// The update service's page API: __HOST__.updater.check() resolves with the update's record
// ({rid, version, currentVersion, date, body}) or null; downloadAndInstall(update) downloads,
// verifies and installs it. Does nothing in a page without the host's page global.
"use strict";
window.__HOST__?.__addFacility?.("updater", (invoke) => ({
  check: () => invoke("plugin:updater|check", {}).then((update) => update || null),
  downloadAndInstall: (update) => {
    if (!update || typeof update !== "object" || update.rid === undefined)
      return Promise.reject(new Error("downloadAndInstall needs the record that check() gave"));
    return invoke("plugin:updater|download_and_install", { rid: update.rid });
  },
}));
