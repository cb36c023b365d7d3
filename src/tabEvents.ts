// How each tab event changes the mirrored tab list. Each is one pass over the list.

import type { TabInfo } from "./types";

export function tabCreated(tabs: readonly TabInfo[], tab: TabInfo): TabInfo[] {
  return [...tabs.filter((t) => t.id !== tab.id).map((t) => (t.active ? { ...t, active: false } : t)), tab];
}

export function tabUpdated(tabs: readonly TabInfo[], tab: TabInfo): TabInfo[] {
  return tabs.map((t) => (t.id === tab.id ? tab : t));
}

export function tabClosed(tabs: readonly TabInfo[], id: string): TabInfo[] {
  return tabs.filter((t) => t.id !== id);
}

export function tabActivated(tabs: readonly TabInfo[], id: string | undefined): TabInfo[] {
  return tabs.map((t) => (t.active === (t.id === id) ? t : { ...t, active: t.id === id }));
}
