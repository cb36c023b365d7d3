import type { TabInfo } from "../../src/types";

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHostOptions {
  config?: Record<string, unknown>;
  /** Successive replies of list_tabs; the last one repeats. */
  lists?: unknown[][];
  /** A value or a function of the arguments, per command ("updater.check" and the like included). */
  replies?: Record<string, unknown>;
}

export interface FakeHost {
  calls: FakeCall[];
  listenOrder: string[];
  commands(): string[];
  callsOf(cmd: string): FakeCall[];
  clear(): void;
  respond(cmd: string, reply: unknown): void;
  fail(cmd: string, message: string): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installFakeHost(win: Window, options?: FakeHostOptions): FakeHost;

export function tabInfo(id: string, over?: Partial<TabInfo>): TabInfo;
