// The link opener's page API: __HOST__.opener.openUrl(url) opens an address with the system's
// default handler. Does nothing in a page without the host's page global.
(function () {
  "use strict";
  const host = window.__HOST__;
  if (!host || typeof host !== "object" || !host.core) return;
  const invoke = host.core.invoke;
  const opener = Object.freeze({
    openUrl: (url) => invoke("plugin:opener|open_url", { url: String(url) }),
  });
  try {
    Object.defineProperty(host, "opener", { value: opener, enumerable: true, writable: false, configurable: false });
  } catch (_) {
    // Already defined: the first definition stays.
  }
})();
