// Command calls to the shell and to the host's facilities.

import { callHost } from "./host";

/** One command call; resolves with the JSON reply, rejects with an Error holding the error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return callHost((h) => h.core.invoke(cmd, args) as Promise<T>, cmd);
}
