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
const activate = (tabId: string) => void invoke("activate_tab", { tabId }).catch(ignore);
const close = (tabId: string) => void invoke("close_tab", { tabId }).catch(ignore);
const move = (tabId: string, newIndex: number) => void invoke("move_tab", { tabId, newIndex }).catch(ignore);
const newTab = () => void openNewTab().catch(reportNewTab);
const prepareOnPress = () => void prepare().catch(ignore);

export function App() {
  const { tabs, config, ready, showList } = usePageState();
  useKeyShortcuts(tabs, showList);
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
