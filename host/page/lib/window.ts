// A handle on the page's own window. The label comes from the host's page metadata, so the
// window commands reach the window that shows this page.

import { invoke } from "./core";

export interface PageWindow {
  readonly label: string;
  minimize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  hide(): Promise<void>;
}

export function getCurrentWindow(): PageWindow {
  const label = window.__HOST__?.window.label ?? "";
  const command =
    <T = void>(name: string) =>
    () =>
      invoke<T>(`plugin:window|${name}`, { label });
  return {
    label,
    minimize: command("minimize"),
    isMaximized: command<boolean>("is_maximized"),
    maximize: command("maximize"),
    unmaximize: command("unmaximize"),
    hide: command("hide"),
  };
}
