// The second row: history, reload or stop, home, and the decorative bar where a browser has
// its address box.

import { invoke } from "../host/page/lib";
import { BackIcon, ForwardIcon, HomeIcon, ReloadIcon, StopIcon } from "./icons";
import type { TabInfo } from "./types";

const ignore = () => {};
const send = (cmd: string) => () => void invoke(cmd).catch(ignore);

export function Toolbar({ active }: { active: TabInfo | undefined }) {
  const loading = active?.loading === true;
  return (
    <div className="toolbar-row no-drag">
      <div className="toolbar-nav">
        <div className="toolbar-nav-group">
          <button
            type="button"
            className="toolbar-btn"
            aria-label="Voltar"
            disabled={active ? !active.canGoBack : false}
            onClick={send("go_back")}
          >
            <BackIcon />
          </button>
          <button
            type="button"
            className="toolbar-btn"
            aria-label="Avançar"
            disabled={active ? !active.canGoForward : false}
            onClick={send("go_forward")}
          >
            <ForwardIcon />
          </button>
        </div>
        <div className="toolbar-nav-group">
          <button
            type="button"
            className="toolbar-btn"
            aria-label={loading ? "Parar" : "Recarregar"}
            onClick={send("reload_tab")}
          >
            {loading ? <StopIcon /> : <ReloadIcon />}
          </button>
          <button type="button" className="toolbar-btn" aria-label="Início" onClick={send("go_home")}>
            <HomeIcon />
          </button>
        </div>
      </div>
      <div className="toolbar-ghost-omnibox" aria-hidden="true" />
    </div>
  );
}
