// The link opener's page API: __HOST__.opener.openUrl(url) opens an address with the system's
// default handler. Does nothing in a page without the host's page global.
"use strict";
window.__HOST__?.__addFacility?.("opener", (invoke) => ({
  openUrl: (url) => invoke("plugin:opener|open_url", { url: String(url) }),
}));
