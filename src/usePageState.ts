// The page state as the shell reports it: the start-up sequence, then the theme and tab events
// for as long as the page lives.

import { useEffect, useReducer } from "react";
import { invoke } from "../host/page/lib";
import { subscribe } from "./hostEvents";
import { ignore } from "./ignore";
import { INITIAL_PAGE_STATE, pageReducer, TAB_EVENTS, type PageAction } from "./pageState";
import { createHomeTab, listTabs } from "./shellCommands";
import { applyPageTheme } from "./theme";
import type { AppConfigInfo } from "./types";

export function usePageState() {
  const [state, dispatch] = useReducer(pageReducer, INITIAL_PAGE_STATE);

  useEffect(() => {
    let alive = true;
    // The configuration is asked for first; the subscriptions do not wait for its reply.
    const configReply = invoke<AppConfigInfo>("get_app_config");
    const unsubscribe = subscribe({
      "chrome:theme-changed": (payload: { theme?: unknown } | null) =>
        dispatch({ type: "theme", theme: applyPageTheme(payload?.theme) }),
      ...Object.fromEntries(
        Object.keys(TAB_EVENTS).map((type) => [type, (payload: never) => dispatch({ type, payload } as PageAction)]),
      ),
    });

    (async () => {
      const reply = await configReply;
      if (!alive) return;
      dispatch({ type: "config", config: { ...reply, theme: applyPageTheme(reply.theme) } });
      let list = await listTabs();
      if (!alive) return;
      // The shell's own first tab may not be recorded yet; then the page opens one itself.
      if (list.length === 0) {
        await createHomeTab();
        if (!alive) return;
        list = await listTabs();
        if (!alive) return;
      }
      dispatch({ type: "ready", tabs: list });
    })().catch(ignore);

    return () => {
      alive = false;
      unsubscribe();
    };
  }, []);

  return { ...state, dispatch };
}
