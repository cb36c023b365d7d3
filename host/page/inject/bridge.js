// The page bridge. It runs in the top frame only, in a script world of its own, where the one
// message handler of the host lives: the page's world (and every frame) can reach the host only
// through the DOM events below, and only the top document's events reach this script.
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var host = handlers && handlers.kivHost;
  if (!host) return;

  function reply(body) {
    document.dispatchEvent(new CustomEvent("__kiv_host_reply", { detail: JSON.stringify(body) }));
  }

  function errorText(error) {
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  document.addEventListener("__kiv_host_call", function (event) {
    var call;
    try {
      call = typeof event.detail === "string" ? JSON.parse(event.detail) : null;
    } catch (e) {
      return;
    }
    if (!call || typeof call !== "object") return;
    var id = call.id;
    if (typeof call.cmd !== "string") {
      reply({ id: id, ok: false, error: "invalid page call: no command name" });
      return;
    }
    var args = call.args === undefined ? {} : call.args;
    host.postMessage({ cmd: call.cmd, args: args, key: id }).then(
      function (value) {
        reply({ id: id, ok: true, value: value === undefined ? null : value });
      },
      function (error) {
        reply({ id: id, ok: false, error: errorText(error) });
      },
    );
  });
})();
