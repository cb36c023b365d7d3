// The host's page library: what a page of this program uses to reach the host and the shell.

export { invoke } from "./core";
export { listen, type HostEvent, type UnlistenFn } from "./event";
export { getCurrentWindow, type PageWindow } from "./window";
export { check, downloadAndInstall, type UpdateRecord } from "./updater";
export { relaunch, exit } from "./process";
export { openUrl } from "./opener";
