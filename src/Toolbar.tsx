// The second row: history, reload or stop, home, and the decorative bar where a browser has
// its address box.

import type { ReactNode } from "react";
import { invoke } from "../host/page/lib";
import { ignore } from "./ignore";
import { BackIcon, ForwardIcon, HomeIcon, ReloadIcon, StopIcon } from "./icons";
import type { TabInfo } from "./types";

function ToolbarButton({ label, cmd, disabled = false, children }: { label: string; cmd: string; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      className="toolbar-btn"
      aria-label={label}
      disabled={disabled}
      onClick={() => void invoke(cmd).catch(ignore)}
    >
      {children}
    </button>
  );
}

export function Toolbar({ active }: { active: TabInfo | undefined }) {
  const loading = active?.loading === true;
  return (
    <div className="toolbar-row no-drag">
      <div className="toolbar-nav">
        <div className="toolbar-nav-group">
          <ToolbarButton label="Voltar" cmd="go_back" disabled={active ? !active.canGoBack : false}>
            <BackIcon />
          </ToolbarButton>
          <ToolbarButton label="Avançar" cmd="go_forward" disabled={active ? !active.canGoForward : false}>
            <ForwardIcon />
          </ToolbarButton>
        </div>
        <div className="toolbar-nav-group">
          <ToolbarButton label={loading ? "Parar" : "Recarregar"} cmd="reload_tab">
            {loading ? <StopIcon /> : <ReloadIcon />}
          </ToolbarButton>
          <ToolbarButton label="Início" cmd="go_home">
            <HomeIcon />
          </ToolbarButton>
        </div>
      </div>
      <div className="toolbar-ghost-omnibox" aria-hidden="true" />
    </div>
  );
}
