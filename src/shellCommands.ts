// The shell's commands that more than one part of the page sends, and the one way the chrome
// opens a new tab.

import { invoke } from "../host/page/lib";
import type { TabInfo } from "./types";

export const listTabs = () => invoke<TabInfo[]>("list_tabs");
export const createHomeTab = () => invoke<TabInfo>("create_tab", { url: null });
export const prepare = () => invoke("prepare_chrome_interaction");
export const closeTab = (tabId: string) => invoke("close_tab", { tabId });

/**
 * A new tab from the chrome, the same for the new-tab button and Ctrl+T: the chrome takes the
 * keyboard first, then the shell opens a tab at the home address.
 */
export const openNewTab = () => prepare().then(createHomeTab);
export const reportNewTab = (err: unknown) => console.error("[chrome] nova aba:", err);
