// The process facility: restart or exit the program.

import { callHost } from "./host";

export function relaunch(): Promise<void> {
  return callHost((h) => h.process?.relaunch(), "process");
}

export function exit(code = 0): Promise<void> {
  return callHost((h) => h.process?.exit(code), "process");
}
