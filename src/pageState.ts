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

export type PageAction =
  | { type: "tab:created"; payload: TabInfo }
  | { type: "tab:updated"; payload: TabInfo }
  | { type: "tab:closed"; payload: string }
  | { type: "tab:activated"; payload: TabInfo | null }
  | { type: "tab:reordered"; payload: TabInfo[] }
  | { type: "config"; config: AppConfigInfo }
  | { type: "theme"; theme: PageTheme }
  /** A list_tabs reply: it replaces whatever the events did before it. */
  | { type: "list"; tabs: TabInfo[] }
  /** The last step of the start-up: the first list, and the page renders. */
  | { type: "ready"; tabs: TabInfo[] };

export const INITIAL_PAGE_STATE: PageState = { tabs: [], config: null, ready: false };

export function pageReducer(state: PageState, action: PageAction): PageState {
  const { tabs } = state;
  switch (action.type) {
    case "tab:created": {
      const tab = action.payload;
      const others = tabs.filter((t) => t.id !== tab.id).map((t) => (t.active ? { ...t, active: false } : t));
      return { ...state, tabs: [...others, tab] };
    }
    case "tab:updated":
      return { ...state, tabs: tabs.map((t) => (t.id === action.payload.id ? action.payload : t)) };
    case "tab:closed":
      return { ...state, tabs: tabs.filter((t) => t.id !== action.payload) };
    case "tab:activated": {
      // Only the id is taken: the record's other fields may be older than the list's.
      const id = action.payload?.id;
      return { ...state, tabs: tabs.map((t) => (t.active === (t.id === id) ? t : { ...t, active: t.id === id })) };
    }
    case "tab:reordered":
      return Array.isArray(action.payload) ? { ...state, tabs: action.payload } : state;
    case "list":
      return { ...state, tabs: action.tabs };
    case "ready":
      return { ...state, tabs: action.tabs, ready: true };
    case "config":
      return { ...state, config: action.config };
    case "theme":
      return state.config ? { ...state, config: { ...state.config, theme: action.theme } } : state;
  }
}
