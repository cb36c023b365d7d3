// The host's page API: defines window.__HOST__ in every page before the page's own scripts run.
// Calls travel as DOM events to the backend's bridge script (which lives in a script world of
// its own), so every message is a JSON string that crosses worlds unchanged.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__HOST__")) return;

  // Taken now, before the page can replace them.
  const doc = document;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const addEventListener = EventTarget.prototype.addEventListener;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PageCustomEvent = window.CustomEvent;
  const PagePromise = window.Promise;
  const PageError = window.Error;
  const PageMap = window.Map;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const reportError = (error) => window.setTimeout(() => { throw error; }, 0);

  // The longest call text (command, arguments and id as JSON) a page may send, in UTF-16 code
  // units: 4 MiB. The bridge and the host refuse longer ones too.
  const MAX_CALL_TEXT = 4 * 1024 * 1024;

  const CALL_EVENT = "__kiv_host_call";
  const REPLY_EVENT = "__kiv_host_reply";

  const metadata = window.__HOST_METADATA__ || {};
  const windowLabel = typeof metadata.windowLabel === "string" ? metadata.windowLabel : "";
  const webviewLabel = typeof metadata.webviewLabel === "string" ? metadata.webviewLabel : "";

  let nextCallId = 1;
  const pendingCalls = new PageMap();

  function errorText(error) {
    if (typeof error === "string") return error;
    try {
      return stringify(error);
    } catch (_) {
      return String(error);
    }
  }

  addEventListener.call(doc, REPLY_EVENT, (event) => {
    let reply;
    try {
      reply = parse(event.detail);
    } catch (_) {
      return;
    }
    if (!reply || typeof reply !== "object") return;
    const pending = pendingCalls.get(reply.id);
    if (!pending) return;
    pendingCalls.delete(reply.id);
    if (reply.ok === true) pending.resolve(reply.value);
    else pending.reject(new PageError(errorText(reply.error)));
  });

  function invoke(cmd, args = {}) {
    return new PagePromise((resolve, reject) => {
      const id = nextCallId++;
      let detail;
      try {
        detail = stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject(new PageError("arguments of " + cmd + " are not JSON: " + (error && error.message)));
        return;
      }
      if (detail.length > MAX_CALL_TEXT) {
        reject(new PageError("the call of " + String(cmd).slice(0, 100) + " is over the 4 MiB limit of a page call"));
        return;
      }
      pendingCalls.set(id, { resolve, reject });
      dispatchEvent.call(doc, new PageCustomEvent(CALL_EVENT, { detail }));
    });
  }

  // Handlers by the id the page chose for them; the host names that id when it dispatches.
  let nextHandlerId = 1;
  const handlers = new PageMap();

  function listen(name, handler) {
    if (typeof handler !== "function") return PagePromise.reject(new PageError("handler is not a function"));
    const id = nextHandlerId++;
    const event = String(name);
    // Registered before the host confirms, so an event sent right after subscribing is not lost.
    handlers.set(id, { event, handler });
    const unlisten = () => {
      if (!handlers.delete(id)) return PagePromise.resolve();
      return invoke("plugin:event|unlisten", { event, eventId: id });
    };
    return invoke("plugin:event|listen", { event, handler: id }).then(
      () => unlisten,
      (error) => {
        handlers.delete(id);
        throw error;
      },
    );
  }

  function dispatch(name, payload) {
    for (const entry of [...handlers.values()]) {
      if (entry.event !== name) continue;
      try {
        entry.handler({ event: name, payload });
      } catch (error) {
        // One failing handler must not keep the event from the others.
        reportError(error);
      }
    }
  }

  const host = {};
  defineProperty(host, "core", { value: freeze({ invoke }), enumerable: true });
  defineProperty(host, "event", { value: freeze({ listen, __dispatch: dispatch }), enumerable: true });
  defineProperty(host, "window", { value: freeze({ label: windowLabel, webviewLabel }), enumerable: true });
  // The facility scripts add their members through this one helper, so every member is defined
  // alike: frozen, not replaceable, and a name already taken keeps its first definition. It is
  // not enumerable, so the page global lists only its members.
  function addFacility(name, makeMembers) {
    try {
      defineProperty(host, String(name), { value: freeze(makeMembers(invoke)), enumerable: true, writable: false, configurable: false });
    } catch (_) {
      // Already defined: the first definition stays.
    }
  }
  defineProperty(host, "__addFacility", { value: addFacility, enumerable: false, writable: false, configurable: false });
  defineProperty(window, "__HOST__", { value: host, enumerable: false, writable: false, configurable: false });

  // Drag region: a primary-button press on a marked element moves the window; a double click
  // toggles its maximized state. An element marked "false" opts out inside a region.
  addEventListener.call(doc, "mousedown", (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!target || typeof target.closest !== "function") return;
    const region = target.closest("[data-drag-region]");
    if (!region || region.getAttribute("data-drag-region") === "false") return;
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(command, { label: windowLabel }).catch(() => {});
  });
})();
