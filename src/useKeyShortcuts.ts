// Ctrl+T and Ctrl+W (or Meta), as the page sees them while its web view has the keyboard.
// Shift or Caps Lock make the keys "T" and "W", which do nothing.

import { useEffect, useEffectEvent } from "react";
import { ignore } from "./ignore";
import { closeTab, listTabs, openNewTab, reportNewTab } from "./shellCommands";
import type { TabInfo } from "./types";

export function useKeyShortcuts(tabs: readonly TabInfo[], onList: (tabs: TabInfo[]) => void) {
  // Read at the key press, so Ctrl+W closes the tab that is active then.
  const onKeyDown = useEffectEvent((e: KeyboardEvent) => {
    if (!e.ctrlKey && !e.metaKey) return;
    if (e.key === "t") {
      e.preventDefault();
      openNewTab().then(listTabs).then(onList).catch(reportNewTab);
    } else if (e.key === "w") {
      e.preventDefault();
      const active = tabs.find((t) => t.active);
      if (active) closeTab(active.id).then(listTabs).then(onList).catch(ignore);
    }
  });

  useEffect(() => {
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
