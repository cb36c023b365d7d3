// The chrome page's root: it mirrors the shell's tab list from commands and events and draws
// the tab strip row and the toolbar row.

import { useCallback, useEffect, useState } from "react";
import { invoke, listen, type HostEvent, type UnlistenFn } from "../host/page/lib";
import { ignore } from "./ignore";
import { tabActivated, tabClosed, tabCreated, tabUpdated } from "./tabEvents";
import { TabStrip } from "./TabStrip";
import { applyPageTheme } from "./theme";
import { Toolbar } from "./Toolbar";
import type { AppConfigInfo, TabInfo } from "./types";
import { promptForUpdate } from "./updatePrompt";
import { WindowControls } from "./WindowControls";

function subscribe<T>(subs: Promise<UnlistenFn>[], name: string, handler: (payload: T) => void) {
  const p = listen<T>(name, (e: HostEvent<T>) => handler(e.payload));
  p.catch(ignore);
  subs.push(p);
}

function unsubscribeAll(subs: Promise<UnlistenFn>[]) {
  for (const p of subs) p.then((unlisten) => unlisten()).catch(ignore);
}

const prepare = () => invoke("prepare_chrome_interaction");
const createHomeTab = () => invoke<TabInfo>("create_tab", { url: null });
const listTabs = () => invoke<TabInfo[]>("list_tabs");
const reportNewTab = (err: unknown) => console.error("[chrome] nova aba:", err);

export function App() {
  const [tabs, setTabs] = useState<TabInfo[]>([]);
  const [config, setConfig] = useState<AppConfigInfo | null>(null);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let alive = true;
    const subs: Promise<UnlistenFn>[] = [];
    const configReply = invoke<AppConfigInfo>("get_app_config");

    subscribe<{ theme?: unknown }>(subs, "chrome:theme-changed", (payload) => {
      const theme = applyPageTheme(payload?.theme);
      setConfig((c) => (c ? { ...c, theme } : c));
    });
    subscribe<TabInfo>(subs, "tab:created", (tab) => setTabs((list) => tabCreated(list, tab)));
    subscribe<TabInfo>(subs, "tab:updated", (tab) => setTabs((list) => tabUpdated(list, tab)));
    subscribe<string>(subs, "tab:closed", (id) => setTabs((list) => tabClosed(list, id)));
    subscribe<TabInfo>(subs, "tab:activated", (tab) => setTabs((list) => tabActivated(list, tab?.id)));
    subscribe<TabInfo[]>(subs, "tab:reordered", (list) => Array.isArray(list) && setTabs(list));

    (async () => {
      const reply = await configReply;
      if (!alive) return;
      const theme = applyPageTheme(reply.theme);
      setConfig({ ...reply, theme });
      let list = await listTabs();
      if (!alive) return;
      if (list.length === 0) {
        await createHomeTab();
        if (!alive) return;
        list = await listTabs();
        if (!alive) return;
      }
      setTabs(list);
      setReady(true);
    })().catch(ignore);

    return () => {
      alive = false;
      unsubscribeAll(subs);
    };
  }, []);

  // Replaced on every list change, so Ctrl+W always closes the tab that is active now.
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      if (e.key === "t") {
        e.preventDefault();
        prepare()
          .then(createHomeTab)
          .then(listTabs)
          .then(setTabs)
          .catch(reportNewTab);
      } else if (e.key === "w") {
        e.preventDefault();
        const active = tabs.find((t) => t.active);
        if (!active) return;
        invoke("close_tab", { tabId: active.id })
          .then(listTabs)
          .then(setTabs)
          .catch(ignore);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [tabs]);

  useEffect(() => {
    const subs: Promise<UnlistenFn>[] = [];
    subscribe<unknown>(subs, "update:available", (version) => void promptForUpdate(String(version)));
    return () => unsubscribeAll(subs);
  }, []);

  const activate = useCallback((id: string) => void invoke("activate_tab", { tabId: id }).catch(ignore), []);
  const close = useCallback((id: string) => void invoke("close_tab", { tabId: id }).catch(ignore), []);
  const move = useCallback(
    (tabId: string, newIndex: number) => void invoke("move_tab", { tabId, newIndex }).catch(ignore),
    [],
  );
  const newTab = useCallback(() => void prepare().then(createHomeTab).catch(reportNewTab), []);

  if (!ready || !config) return null;
  return (
    <div
      className="chrome-shell"
      data-platform={config.platform}
      data-theme={config.theme}
      onMouseDownCapture={() => void prepare().catch(ignore)}
    >
      <div className="chrome-tab-strip">
        <TabStrip tabs={tabs} onActivate={activate} onClose={close} onNewTab={newTab} onMove={move} />
        {config.platform !== "macos" && <WindowControls />}
      </div>
      <Toolbar active={tabs.find((t) => t.active)} />
    </div>
  );
}
