// The page global that the host injects into every page, and the one place that reads it.
// Everything else in the page goes through the functions of this library.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface UpdateRecord {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
}

export interface HostGlobal {
  core: { invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> };
  event: { listen(name: string, handler: (event: HostEvent) => void): Promise<UnlistenFn> };
  window: { label: string; webviewLabel: string };
  updater?: {
    check(): Promise<UpdateRecord | null>;
    downloadAndInstall(update: UpdateRecord): Promise<void>;
  };
  process?: { relaunch(): Promise<void>; exit(code: number): Promise<void> };
  opener?: { openUrl(url: string): Promise<void> };
}

declare global {
  interface Window {
    __HOST__?: HostGlobal;
  }
}

export function host(): HostGlobal {
  const h = window.__HOST__;
  if (!h) throw new Error("page API unavailable: window.__HOST__ is not defined");
  return h;
}

/** Runs `call` against the page global; a missing global or member becomes a rejection. */
export function callHost<T>(call: (h: HostGlobal) => Promise<T> | undefined, what: string): Promise<T> {
  try {
    const p = call(host());
    return p ?? Promise.reject(new Error(`page API unavailable: ${what}`));
  } catch (e) {
    return Promise.reject(e instanceof Error ? e : new Error(String(e)));
  }
}
