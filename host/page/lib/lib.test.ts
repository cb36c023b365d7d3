import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../../../tests/browser/fakeHost.mjs";
import { check, getCurrentWindow, invoke, listen, openUrl, relaunch } from "./index";

afterEach(() => {
  delete window.__HOST__;
});

describe("page library", () => {
  it("sends a command with an empty argument object by default", async () => {
    const host = installFakeHost(window);
    await invoke("list_tabs");
    await invoke("close_tab", { tabId: "x" });
    expect(host.calls).toEqual([
      { cmd: "list_tabs", args: {} },
      { cmd: "close_tab", args: { tabId: "x" } },
    ]);
  });

  it("passes the shell's error text back as the rejection", async () => {
    const host = installFakeHost(window);
    host.fail("activate_tab", "aba não encontrada");
    await expect(invoke("activate_tab", { tabId: "x" })).rejects.toThrow("aba não encontrada");
  });

  it("addresses the window commands to the page's own window", async () => {
    const host = installFakeHost(window, { replies: { "plugin:window|is_maximized": true } });
    const win = getCurrentWindow();
    expect(win.label).toBe("main");
    expect(await win.isMaximized()).toBe(true);
    await win.minimize();
    await win.maximize();
    await win.unmaximize();
    await win.hide();
    expect(host.calls.map((c) => [c.cmd, c.args.label])).toEqual(
      ["is_maximized", "minimize", "maximize", "unmaximize", "hide"].map((n) => [`plugin:window|${n}`, "main"]),
    );
  });

  it("hands each emission to the handler as {event, payload} until it unlistens", async () => {
    const host = installFakeHost(window);
    const seen: unknown[] = [];
    const unlisten = await listen("tab:closed", (e) => seen.push(e));
    host.emit("tab:closed", "a");
    unlisten();
    host.emit("tab:closed", "b");
    expect(seen).toEqual([{ event: "tab:closed", payload: "a" }]);
  });

  it.each([
    ["invoke", () => invoke("list_tabs")],
    ["listen", () => listen("tab:created", () => {})],
    ["check", () => check()],
    ["relaunch", () => relaunch()],
    ["openUrl", () => openUrl("https://erp.example/")],
  ])("%s rejects, and does not throw, without the page global", async (_name, call) => {
    await expect(call()).rejects.toThrow(/page API unavailable/);
  });
});
