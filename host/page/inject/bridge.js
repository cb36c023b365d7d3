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

  // The longest call text a page may send, in UTF-16 code units (the host refuses longer
  // argument texts too). A call over it cannot be answered, since its id is inside it.
  var MAX_CALL_TEXT = 4 * 1024 * 1024;

  document.addEventListener("__kiv_host_call", function (event) {
    var call;
    if (typeof event.detail !== "string" || event.detail.length > MAX_CALL_TEXT) return;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (!call || typeof call !== "object") return;
    var id = call.id;
    if (typeof call.cmd !== "string") {
      reply({ id: id, ok: false, error: "invalid page call: no command name" });
      return;
    }
    // The arguments travel as JSON text, so the host can weigh them and check the caller before
    // it copies or reads any of them.
    var args;
    try {
      args = JSON.stringify(call.args === undefined ? {} : call.args);
    } catch (e) {
      reply({ id: id, ok: false, error: "invalid page call: the arguments are not JSON" });
      return;
    }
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
