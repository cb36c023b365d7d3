// The chrome page's root: it draws the tab strip row and the toolbar row from the page state,
// which mirrors the shell's tab list.

import { invoke } from "../host/page/lib";
import { ignore } from "./ignore";
import { openNewTab, prepare, reportNewTab } from "./shellCommands";
import { TabStrip } from "./TabStrip";
import { Toolbar } from "./Toolbar";
import { useKeyShortcuts } from "./useKeyShortcuts";
import { usePageState } from "./usePageState";
import { useUpdatePrompt } from "./useUpdatePrompt";
import { WindowControls } from "./WindowControls";

// The list changes only through the shell's events, so none of these waits for its reply.
const send = (cmd: string, args: Record<string, unknown>) => void invoke(cmd, args).catch(ignore);
const activate = (tabId: string) => send("activate_tab", { tabId });
const close = (tabId: string) => send("close_tab", { tabId });
const move = (tabId: string, newIndex: number) => send("move_tab", { tabId, newIndex });
const newTab = () => void openNewTab().catch(reportNewTab);
const prepareOnPress = () => void prepare().catch(ignore);

export function App() {
  const { tabs, config, ready, dispatch } = usePageState();
  useKeyShortcuts(tabs, (list) => dispatch({ type: "list", tabs: list }));
  useUpdatePrompt();

  if (!ready || !config) return null;
  return (
    <div
      className="chrome-shell"
      data-platform={config.platform}
      data-theme={config.theme}
      onMouseDownCapture={prepareOnPress}
    >
      <div className="chrome-tab-strip">
        <TabStrip tabs={tabs} onActivate={activate} onClose={close} onNewTab={newTab} onMove={move} />
        {config.platform !== "macos" && <WindowControls />}
      </div>
      <Toolbar active={tabs.find((t) => t.active)} />
    </div>
  );
}
