// A stand-in for the page global that the host injects: it records every call, answers from
// canned replies, and lets a test emit events. It is self-contained, so the browser tests can
// inject its source text as an init script and the component tests can import it.

export function installFakeHost(win, options = {}) {
  const calls = [];
  const listenOrder = [];
  const listeners = new Map();
  const config = Object.assign(
    { name: "KIV - ERP", home_url: "https://erp.example/", theme: "light", platform: "windows", close_to_tray: true },
    options.config,
  );
  const replies = Object.assign({}, options.replies);
  const lists = (options.lists || [[]]).slice();

  function answer(cmd, args) {
    if (Object.prototype.hasOwnProperty.call(replies, cmd)) {
      const r = replies[cmd];
      return typeof r === "function" ? r(args) : r;
    }
    switch (cmd) {
      case "get_app_config":
        return Object.assign({}, config);
      case "list_tabs":
        return lists.length > 1 ? lists.shift() : lists[0];
      case "plugin:window|is_maximized":
        return false;
      default:
        return null;
    }
  }

  function call(cmd, args) {
    calls.push({ cmd, args });
    try {
      return Promise.resolve(answer(cmd, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  const fake = {
    calls,
    listenOrder,
    commands: () => calls.map((c) => c.cmd),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    clear: () => void calls.splice(0),
    respond(cmd, reply) {
      replies[cmd] = reply;
    },
    fail(cmd, message) {
      replies[cmd] = () => {
        throw new Error(message);
      };
    },
    emit(event, payload) {
      for (const handler of Array.from(listeners.get(event) || [])) handler({ event, payload });
    },
    listenerCount: (event) => (listeners.get(event) || new Set()).size,
  };

  win.__HOST__ = {
    core: { invoke: (cmd, args = {}) => call(cmd, args) },
    event: {
      listen(name, handler) {
        listenOrder.push(name);
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(handler);
        return Promise.resolve(() => listeners.get(name).delete(handler));
      },
    },
    window: { label: "main", webviewLabel: "main" },
    updater: {
      check: () => call("updater.check", {}),
      downloadAndInstall: (update) => call("updater.downloadAndInstall", { update }),
    },
    process: { relaunch: () => call("process.relaunch", {}), exit: (code) => call("process.exit", { code }) },
    opener: { openUrl: (url) => call("opener.openUrl", { url }) },
  };
  win.__fakeHost = fake;
  return fake;
}

/** A tab record as the shell sends it, with test defaults. */
export function tabInfo(id, over = {}) {
  return {
    id,
    title: `Aba ${id}`,
    url: `https://erp.example/${id}`,
    loading: false,
    canGoBack: true,
    canGoForward: true,
    active: false,
    ...over,
  };
}
