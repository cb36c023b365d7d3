// Minimize, maximize or restore, and close: the close button hides to the tray or quits, as
// the configuration says at the moment of the click.

import type { MouseEvent } from "react";
import { getCurrentWindow, invoke } from "../host/page/lib";
import { ignore } from "./ignore";
import { MaximizeIcon, MinimizeIcon, WindowCloseIcon } from "./icons";
import type { AppConfigInfo } from "./types";

// The shell's capture handler has already run; the press must not reach the window-drag handling.
const stop = (e: MouseEvent) => e.stopPropagation();

function minimize() {
  getCurrentWindow().minimize().catch(ignore);
}

function toggleMaximize() {
  const win = getCurrentWindow();
  win
    .isMaximized()
    .then((maximized) => (maximized ? win.unmaximize() : win.maximize()))
    .catch(ignore);
}

function close() {
  invoke<AppConfigInfo>("get_app_config")
    .then((config) => (config.close_to_tray === true ? getCurrentWindow().hide() : invoke("quit_app")))
    .catch(ignore);
}

export function WindowControls() {
  return (
    <div className="window-controls windows no-drag">
      <button type="button" className="win-btn minimize" aria-label="Minimizar" onMouseDown={stop} onClick={minimize}>
        <MinimizeIcon />
      </button>
      <button
        type="button"
        className="win-btn maximize"
        aria-label="Maximizar"
        onMouseDown={stop}
        onClick={toggleMaximize}
      >
        <MaximizeIcon />
      </button>
      <button type="button" className="win-btn close" aria-label="Fechar" onMouseDown={stop} onClick={close}>
        <WindowCloseIcon />
      </button>
    </div>
  );
}
