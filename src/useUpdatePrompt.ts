// The update prompt, shown on every "update:available" for as long as the page lives.

import { useEffect } from "react";
import { subscribe } from "./hostEvents";
import { promptForUpdate } from "./updatePrompt";

export function useUpdatePrompt() {
  useEffect(() => subscribe({ "update:available": (version: unknown) => void promptForUpdate(String(version)) }), []);
}
