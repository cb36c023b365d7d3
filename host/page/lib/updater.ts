// The update service's page functions.

import { callHost, type UpdateRecord } from "./host";

export type { UpdateRecord };

/** Asks the update service for an update; resolves with its record, or null when there is none. */
export function check(): Promise<UpdateRecord | null> {
  return callHost((h) => h.updater?.check(), "updater");
}

export function downloadAndInstall(update: UpdateRecord): Promise<void> {
  return callHost((h) => h.updater?.downloadAndInstall(update), "updater");
}
