// Event subscriptions; the returned function cancels one.

import { callHost, type HostEvent, type UnlistenFn } from "./host";

export type { HostEvent, UnlistenFn };

export function listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  return callHost((h) => h.event.listen(event, handler as (e: HostEvent) => void), `listen ${event}`);
}
