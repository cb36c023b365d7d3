import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, tabInfo, type FakeHostOptions } from "../tests/browser/fakeHost.mjs";
import { App } from "./App";
import type { TabInfo } from "./types";

const tab = tabInfo;

const ABC = [tab("a", { active: true }), tab("b"), tab("c")];

/** Lets every pending reply and the renders it causes run. */
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

async function start(options: FakeHostOptions = { lists: [ABC] }) {
  const host = installFakeHost(window, options);
  const view = render(<App />);
  await settle();
  return { host, ...view };
}

const shownTabs = () =>
  screen.queryAllByRole("tab").map((el) => `${el.dataset.tabId}${el.getAttribute("aria-selected") === "true" ? "*" : ""}`);

const button = (name: string) => screen.getByRole("button", { name });

afterEach(() => {
  delete window.__HOST__;
  document.documentElement.removeAttribute("data-theme");
  vi.restoreAllMocks();
});

describe("start-up", () => {
  it("opens one home tab when the first list is empty, then takes a second list", async () => {
    const { host } = await start({ lists: [[], [tab("h", { active: true })]] });
    const commands = host.commands();
    expect(commands).toEqual(["get_app_config", "list_tabs", "create_tab", "list_tabs"]);
    expect(host.callsOf("create_tab")).toEqual([{ cmd: "create_tab", args: { url: null } }]);
    expect(shownTabs()).toEqual(["h*"]);
  });

  it("subscribes in order and takes a non-empty first list as it is", async () => {
    const { host } = await start();
    expect(host.listenOrder).toEqual([
      "chrome:theme-changed",
      "tab:created",
      "tab:updated",
      "tab:closed",
      "tab:activated",
      "tab:reordered",
      "update:available",
    ]);
    expect(host.commands()).toEqual(["get_app_config", "list_tabs"]);
    expect(shownTabs()).toEqual(["a*", "b", "c"]);
  });

  it("renders nothing until the list is in place, and events before it are overwritten", async () => {
    let release!: (list: TabInfo[]) => void;
    const pending = new Promise<TabInfo[]>((r) => (release = r));
    const { host, container } = await start({ replies: { list_tabs: () => pending } });
    expect(container.innerHTML).toBe("");
    act(() => host.emit("tab:created", tab("x", { active: true })));
    expect(container.innerHTML).toBe("");
    release(ABC);
    await settle();
    expect(shownTabs()).toEqual(["a*", "b", "c"]);
  });

  it.each(["get_app_config", "list_tabs"])("stays empty when %s fails", async (cmd) => {
    const host = installFakeHost(window, { lists: [ABC] });
    host.fail(cmd, "falhou");
    const { container } = render(<App />);
    await settle();
    expect(container.innerHTML).toBe("");
  });

  it("stays empty when the start-up create_tab fails, without a second list", async () => {
    const host = installFakeHost(window, { lists: [[]] });
    host.fail("create_tab", "janela principal não encontrada");
    const { container } = render(<App />);
    await settle();
    expect(container.innerHTML).toBe("");
    expect(host.callsOf("list_tabs")).toHaveLength(1);
  });

  it("cancels its subscriptions when torn down", async () => {
    const { host, unmount } = await start();
    unmount();
    await settle();
    expect(host.listenerCount("tab:created")).toBe(0);
    expect(host.listenerCount("update:available")).toBe(0);
  });
});

describe("events", () => {
  it.each([
    { name: "tab:created appends and activates", event: "tab:created", payload: tab("d", { active: true }), after: ["a", "b", "c", "d*"] },
    { name: "tab:created with a known id moves it to the end", event: "tab:created", payload: tab("b", { active: true }), after: ["a", "c", "b*"] },
    { name: "tab:updated for an unknown id adds nothing", event: "tab:updated", payload: tab("zz"), after: ["a*", "b", "c"] },
    { name: "tab:closed drops the id", event: "tab:closed", payload: "b", after: ["a*", "c"] },
    { name: "tab:activated moves the active mark", event: "tab:activated", payload: tab("c", { active: true }), after: ["a", "b", "c*"] },
    { name: "tab:activated for an unknown id leaves none active", event: "tab:activated", payload: tab("zz", { active: true }), after: ["a", "b", "c"] },
    { name: "tab:reordered replaces the list", event: "tab:reordered", payload: [tab("c"), tab("a", { active: true })], after: ["c", "a*"] },
  ])("$name", async ({ event, payload, after }) => {
    const { host } = await start();
    act(() => host.emit(event, payload));
    expect(shownTabs()).toEqual(after);
  });

  it("tab:updated replaces the record: title, tooltip and spinner follow it", async () => {
    const { host, container } = await start();
    act(() => host.emit("tab:updated", tab("b", { title: "Pedidos", loading: true })));
    const b = container.querySelector<HTMLElement>('[data-tab-id="b"]')!;
    expect(b.title).toBe("Pedidos");
    expect(b.querySelector(".tab-title")!.textContent).toBe("Pedidos");
    expect(b.querySelector(".tab-spinner")).not.toBeNull();
    expect(b.querySelector(".tab-favicon")).toBeNull();
  });

  it("tab:activated takes only the id: the other fields of the payload are not copied", async () => {
    const { host } = await start();
    act(() => host.emit("tab:activated", tab("b", { title: "outro", active: true })));
    expect(screen.getAllByRole("tab")[1].title).toBe("Aba b");
  });

  it("with no active tab both history buttons are enabled and the reload button reads Recarregar", async () => {
    const { host } = await start({ lists: [[tab("a", { active: true, loading: true, canGoBack: false })]] });
    expect((button("Voltar") as HTMLButtonElement).disabled).toBe(true);
    act(() => host.emit("tab:activated", tab("zz")));
    expect((button("Voltar") as HTMLButtonElement).disabled).toBe(false);
    expect((button("Avançar") as HTMLButtonElement).disabled).toBe(false);
    expect(button("Recarregar")).toBeTruthy();
  });

  it.each([
    { from: "config", theme: "Dark", expected: "light" },
    { from: "config", theme: "dark", expected: "dark" },
    { from: "event", theme: "Dark", expected: "light" },
    { from: "event", theme: "dark", expected: "dark" },
    { from: "event", theme: "", expected: "light" },
  ])("a theme of '$theme' from the $from gives $expected", async ({ from, theme, expected }) => {
    const { host, container } = await start({
      lists: [ABC],
      config: { theme: from === "config" ? theme : expected === "dark" ? "light" : "dark" },
    });
    if (from === "event") act(() => host.emit("chrome:theme-changed", { theme }));
    expect(document.documentElement.dataset.theme).toBe(expected);
    expect(container.querySelector<HTMLElement>(".chrome-shell")!.dataset.theme).toBe(expected);
  });
});

describe("keyboard", () => {
  const key = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);

  it.each([{ ctrlKey: true }, { metaKey: true }])("%o with t opens a tab and takes the list", async (mods) => {
    const { host } = await start({ lists: [ABC, [...ABC, tab("d", { active: true })]] });
    host.clear();
    expect(key({ key: "t", ...mods })).toBe(false);
    await settle();
    expect(host.calls).toEqual([
      { cmd: "prepare_chrome_interaction", args: {} },
      { cmd: "create_tab", args: { url: null } },
      { cmd: "list_tabs", args: {} },
    ]);
    expect(shownTabs()).toEqual(["a*", "b", "c", "d*"]);
  });

  it.each([
    { name: "Ctrl+Shift+T", init: { key: "T", ctrlKey: true, shiftKey: true } },
    { name: "Ctrl+T with Caps Lock", init: { key: "T", ctrlKey: true } },
    { name: "Ctrl+Shift+W", init: { key: "W", ctrlKey: true, shiftKey: true } },
    { name: "t without a modifier", init: { key: "t" } },
  ])("$name does nothing", async ({ init }) => {
    const { host } = await start();
    host.clear();
    expect(key(init)).toBe(true);
    await settle();
    expect(host.calls).toEqual([]);
  });

  it("Ctrl+T that fails reports on the console and sends nothing more", async () => {
    const { host } = await start();
    host.fail("create_tab", "falha ao criar aba");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    host.clear();
    key({ key: "t", ctrlKey: true });
    await settle();
    expect(host.commands()).toEqual(["prepare_chrome_interaction", "create_tab"]);
    expect(error).toHaveBeenCalledWith("[chrome] nova aba:", new Error("falha ao criar aba"));
  });

  it("Ctrl+W closes the tab that is active now, then takes the list", async () => {
    const { host } = await start({ lists: [ABC, [tab("a"), tab("c", { active: true })]] });
    act(() => host.emit("tab:activated", tab("b", { active: true })));
    host.clear();
    expect(key({ key: "w", ctrlKey: true })).toBe(false);
    await settle();
    expect(host.calls).toEqual([
      { cmd: "close_tab", args: { tabId: "b" } },
      { cmd: "list_tabs", args: {} },
    ]);
    expect(shownTabs()).toEqual(["a", "c*"]);
  });

  it("Ctrl+W with no active tab sends nothing but still suppresses the default", async () => {
    const { host } = await start({ lists: [[tab("a"), tab("b")]] });
    host.clear();
    expect(key({ key: "w", ctrlKey: true })).toBe(false);
    await settle();
    expect(host.calls).toEqual([]);
  });

  it.each(["Enter", " "])("'%s' on a focused tab selects it", async (k) => {
    const { host } = await start();
    host.clear();
    const b = screen.getAllByRole("tab")[1];
    expect(fireEvent.keyDown(b, { key: k })).toBe(false);
    expect(host.calls).toEqual([{ cmd: "activate_tab", args: { tabId: "b" } }]);
  });
});

describe("actions", () => {
  it("a click on a tab activates it; its close button closes it without activating it", async () => {
    const { host } = await start();
    host.clear();
    fireEvent.click(screen.getAllByRole("tab")[2]);
    const closeB = screen.getAllByRole("button", { name: "Fechar aba" })[1];
    fireEvent.click(closeB);
    await settle();
    expect(host.calls).toEqual([
      { cmd: "activate_tab", args: { tabId: "c" } },
      { cmd: "close_tab", args: { tabId: "b" } },
    ]);
  });

  it.each([0, 2])("a press with mouse button %i anywhere in the chrome prepares the interaction first", async (b) => {
    const { host } = await start();
    host.clear();
    fireEvent.mouseDown(button("Início"), { button: b });
    fireEvent.mouseDown(screen.getAllByRole("tab")[0], { button: b });
    expect(host.commands()).toEqual(["prepare_chrome_interaction", "prepare_chrome_interaction"]);
  });

  it("the new-tab button prepares, then opens a home tab without fetching the list", async () => {
    const { host } = await start();
    host.clear();
    fireEvent.mouseDown(button("Nova aba"));
    fireEvent.click(button("Nova aba"));
    await settle();
    expect(host.calls).toEqual([
      { cmd: "prepare_chrome_interaction", args: {} },
      { cmd: "prepare_chrome_interaction", args: {} },
      { cmd: "create_tab", args: { url: null } },
    ]);
  });

  it("the new-tab button reports a failed preparation and opens nothing", async () => {
    const { host } = await start();
    host.fail("prepare_chrome_interaction", "janela principal não encontrada");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    host.clear();
    fireEvent.click(button("Nova aba"));
    await settle();
    expect(host.commands()).toEqual(["prepare_chrome_interaction"]);
    expect(error).toHaveBeenCalledWith("[chrome] nova aba:", new Error("janela principal não encontrada"));
  });

  it.each([
    ["Voltar", "go_back"],
    ["Avançar", "go_forward"],
    ["Recarregar", "reload_tab"],
    ["Início", "go_home"],
  ])("%s sends %s", async (label, cmd) => {
    const { host } = await start();
    host.clear();
    fireEvent.click(button(label));
    expect(host.commands()).toEqual([cmd]);
  });

  it("while the active tab loads the reload button reads Parar, shows the stop icon and still reloads", async () => {
    const { host } = await start({ lists: [[tab("a", { active: true, loading: true })]] });
    host.clear();
    const stop = button("Parar");
    expect(stop.querySelector("rect")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Recarregar" })).toBeNull();
    fireEvent.click(stop);
    expect(host.commands()).toEqual(["reload_tab"]);
  });
});

describe("window buttons", () => {
  it.each([
    { closeToTray: true, expected: ["get_app_config", "plugin:window|hide"] },
    { closeToTray: false, expected: ["get_app_config", "quit_app"] },
  ])("close with close_to_tray $closeToTray", async ({ closeToTray, expected }) => {
    const { host } = await start({ lists: [ABC], config: { close_to_tray: closeToTray } });
    host.clear();
    fireEvent.click(button("Fechar"));
    await settle();
    expect(host.commands()).toEqual(expected);
    if (closeToTray) expect(host.callsOf("plugin:window|hide")[0].args).toEqual({ label: "main" });
  });

  it.each([
    { maximized: false, expected: "plugin:window|maximize" },
    { maximized: true, expected: "plugin:window|unmaximize" },
  ])("maximize toggles when maximized is $maximized", async ({ maximized, expected }) => {
    const { host } = await start({ lists: [ABC], replies: { "plugin:window|is_maximized": maximized } });
    host.clear();
    fireEvent.click(button("Maximizar"));
    fireEvent.click(button("Minimizar"));
    await settle();
    expect(host.calls).toEqual([
      { cmd: "plugin:window|is_maximized", args: { label: "main" } },
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: expected, args: { label: "main" } },
    ]);
  });

  it("a press on a window button stops at the button, after the chrome's own handler", async () => {
    const { host } = await start();
    const seen = vi.fn();
    document.addEventListener("mousedown", seen);
    host.clear();
    fireEvent.mouseDown(button("Minimizar"));
    expect(host.commands()).toEqual(["prepare_chrome_interaction"]);
    expect(seen).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getAllByRole("tab")[0]);
    expect(seen).toHaveBeenCalledTimes(1);
    document.removeEventListener("mousedown", seen);
  });

  it("are not drawn on macOS, where the rows are padded for the system's buttons", async () => {
    const { container } = await start({ lists: [ABC], config: { platform: "macos" } });
    expect(container.querySelector(".window-controls")).toBeNull();
    expect(container.querySelector<HTMLElement>(".chrome-shell")!.dataset.platform).toBe("macos");
  });
});

describe("element tree", () => {
  it("marks the drag area, the no-drag elements and the tabs as the host and the styles expect", async () => {
    const { container } = await start();
    const drag = container.querySelector<HTMLElement>(".tab-strip-drag")!;
    expect(drag.dataset.dragRegion).toBe("true");
    expect(drag.childElementCount).toBe(0);
    expect(container.querySelectorAll("[data-drag-region]")).toHaveLength(1);
    expect(container.querySelector(".tab-strip")!.getAttribute("role")).toBe("tablist");
    expect(container.querySelector(".window-controls")!.className).toBe("window-controls windows no-drag");
    expect(container.querySelector(".toolbar-row")!.className).toBe("toolbar-row no-drag");
    expect(container.querySelector(".toolbar-ghost-omnibox")!.getAttribute("aria-hidden")).toBe("true");
    const [a, b] = screen.getAllByRole("tab");
    expect(a.className).toMatch(/^tab-item no-drag active( |$)/);
    expect(b.className).toMatch(/^tab-item no-drag inactive( |$)/);
    expect([a.tabIndex, a.getAttribute("draggable"), a.title]).toEqual([0, "false", "Aba a"]);
    for (const el of container.querySelectorAll("button")) expect(el.type).toBe("button");
  });
});

describe("update prompt", () => {
  const prompt = "Atualização 0.2.0 disponível para o KIV - ERP.\n\nInstalar agora?";

  async function offer(replies: Record<string, unknown>, agree: boolean) {
    const { host } = await start({ lists: [ABC], replies });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(agree);
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    host.clear();
    act(() => host.emit("update:available", "0.2.0"));
    await settle();
    return { host, confirm, alert, error };
  }

  const update = { rid: 1, version: "0.2.0", currentVersion: "0.1.3", date: null, body: "" };

  it("cancelled: nothing is sent", async () => {
    const { host, confirm } = await offer({}, false);
    expect(confirm).toHaveBeenCalledWith(prompt);
    expect(host.calls).toEqual([]);
  });

  it("accepted while the service has no update: nothing is shown", async () => {
    const { host, alert } = await offer({ "updater.check": null }, true);
    expect(host.commands()).toEqual(["updater.check"]);
    expect(alert).not.toHaveBeenCalled();
  });

  it("accepted: downloads and installs the update found, then restarts", async () => {
    const { host, alert } = await offer({ "updater.check": update }, true);
    expect(host.calls).toEqual([
      { cmd: "updater.check", args: {} },
      { cmd: "updater.downloadAndInstall", args: { update } },
      { cmd: "process.relaunch", args: {} },
    ]);
    expect(alert).not.toHaveBeenCalled();
  });

  it.each(["updater.check", "updater.downloadAndInstall", "process.relaunch"])(
    "a failing %s is reported and told in an alert",
    async (step) => {
      const failing = () => {
        throw new Error("assinatura inválida");
      };
      const { alert, error } = await offer({ "updater.check": update, [step]: failing }, true);
      expect(error).toHaveBeenCalledWith("[updater] install failed", new Error("assinatura inválida"));
      expect(alert).toHaveBeenCalledWith("Não foi possível instalar a atualização. Tente pelo menu do tray.");
    },
  );
});
