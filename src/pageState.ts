// The chrome page's state as one reducer: the start-up replies, the shell's five tab events and
// the tab lists that the shortcuts fetch. The page keeps no tab state of its own beyond this.

import type { AppConfigInfo, PageTheme, TabInfo } from "./types";

export interface PageState {
  /** The shell's tabs in strip order, as last received. */
  tabs: TabInfo[];
  /** The configuration reply, with its theme replaced by the applied page theme. */
  config: AppConfigInfo | null;
  /** The start-up list is in place; it never goes back. */
  ready: boolean;
}

/** How each of the shell's tab events changes the list, in the order the page subscribes to them. */
export const TAB_EVENTS = {
  "tab:created": (tabs: TabInfo[], tab: TabInfo) => [
    ...tabs.filter((t) => t.id !== tab.id).map((t) => (t.active ? { ...t, active: false } : t)),
    tab,
  ],
  "tab:updated": (tabs: TabInfo[], tab: TabInfo) => tabs.map((t) => (t.id === tab.id ? tab : t)),
  "tab:closed": (tabs: TabInfo[], id: string) => tabs.filter((t) => t.id !== id),
  // Only the id is taken: the record's other fields may be older than the list's.
  "tab:activated": (tabs: TabInfo[], tab: TabInfo | null) =>
    tabs.map((t) => (t.active === (t.id === tab?.id) ? t : { ...t, active: t.id === tab?.id })),
  "tab:reordered": (tabs: TabInfo[], list: TabInfo[]) => (Array.isArray(list) ? list : tabs),
};

type TabEvents = typeof TAB_EVENTS;

export type PageAction =
  | { [E in keyof TabEvents]: { type: E; payload: Parameters<TabEvents[E]>[1] } }[keyof TabEvents]
  | { type: "config"; config: AppConfigInfo }
  | { type: "theme"; theme: PageTheme }
  /** A list_tabs reply: it replaces whatever the events did before it. */
  | { type: "list"; tabs: TabInfo[] }
  /** The last step of the start-up: the first list, and the page renders. */
  | { type: "ready"; tabs: TabInfo[] };

export const INITIAL_PAGE_STATE: PageState = { tabs: [], config: null, ready: false };

export function pageReducer(state: PageState, action: PageAction): PageState {
  switch (action.type) {
    case "config":
      return { ...state, config: action.config };
    case "theme":
      return state.config ? { ...state, config: { ...state.config, theme: action.theme } } : state;
    case "list":
      return { ...state, tabs: action.tabs };
    case "ready":
      return { ...state, tabs: action.tabs, ready: true };
    default: {
      // A tab event; its payload has the type its own change takes.
      const change = TAB_EVENTS[action.type] as (tabs: TabInfo[], payload: unknown) => TabInfo[];
      return { ...state, tabs: change(state.tabs, action.payload) };
    }
  }
}
