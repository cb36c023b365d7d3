// The answer to "update:available": ask, then check, download and install, and restart if the
// installer did not end the process itself.

import { check, downloadAndInstall, relaunch } from "../host/page/lib";

export function updatePromptText(version: string): string {
  return `Atualização ${version} disponível para o KIV - ERP.\n\nInstalar agora?`;
}

export const UPDATE_FAILED_TEXT = "Não foi possível instalar a atualização. Tente pelo menu do tray.";

export async function promptForUpdate(version: string): Promise<void> {
  if (!window.confirm(updatePromptText(version))) return;
  try {
    const update = await check();
    if (!update) return;
    await downloadAndInstall(update);
    await relaunch();
  } catch (err) {
    console.error("[updater] install failed", err);
    window.alert(UPDATE_FAILED_TEXT);
  }
}
