// Opens a link with the system's default handler.

import { callHost } from "./host";

export function openUrl(url: string): Promise<void> {
  return callHost((h) => h.opener?.openUrl(url), "opener");
}
