import { describe, expect, it } from "vitest";
import { tabInfo as tab } from "../tests/browser/fakeHost.mjs";
import { INITIAL_PAGE_STATE, pageReducer, type PageAction, type PageState } from "./pageState";
import type { AppConfigInfo } from "./types";

const CONFIG: AppConfigInfo = { name: "KIV - ERP", home_url: "https://erp.example/", theme: "light", platform: "windows", close_to_tray: true };
const ABC = [tab("a", { active: true }), tab("b"), tab("c")];
const started = (tabs = ABC): PageState => ({ tabs, config: CONFIG, ready: true });

describe("pageReducer", () => {
  it.each<{ name: string; before?: PageState; event: PageAction; after: PageState }>([
    {
      name: "tab:created appends the tab and makes it the only active one",
      event: { type: "tab:created", payload: tab("d", { active: true }) },
      after: started([tab("a"), tab("b"), tab("c"), tab("d", { active: true })]),
    },
    {
      name: "tab:created with a known id moves that entry to the end",
      event: { type: "tab:created", payload: tab("b", { title: "Pedidos", active: true }) },
      after: started([tab("a"), tab("c"), tab("b", { title: "Pedidos", active: true })]),
    },
    {
      name: "tab:created clears every active mark even when its own record is not active",
      event: { type: "tab:created", payload: tab("d") },
      after: started([tab("a"), tab("b"), tab("c"), tab("d")]),
    },
    {
      name: "tab:updated replaces the whole record, its active mark included",
      event: { type: "tab:updated", payload: tab("b", { title: "Pedidos", loading: true, active: true }) },
      after: started([tab("a", { active: true }), tab("b", { title: "Pedidos", loading: true, active: true }), tab("c")]),
    },
    {
      name: "tab:updated for an unknown id adds nothing",
      event: { type: "tab:updated", payload: tab("zz") },
      after: started(),
    },
    {
      name: "tab:closed drops the id and leaves no tab active until the next activation",
      event: { type: "tab:closed", payload: "a" },
      after: started([tab("b"), tab("c")]),
    },
    {
      name: "tab:closed for an unknown id changes nothing",
      event: { type: "tab:closed", payload: "zz" },
      after: started(),
    },
    {
      name: "tab:activated moves the active mark and takes nothing else from its record",
      event: { type: "tab:activated", payload: tab("c", { title: "outro", loading: true, active: true }) },
      after: started([tab("a"), tab("b"), tab("c", { active: true })]),
    },
    {
      name: "tab:activated for an unknown id leaves no tab active",
      event: { type: "tab:activated", payload: tab("zz", { active: true }) },
      after: started([tab("a"), tab("b"), tab("c")]),
    },
    {
      name: "tab:activated without a record leaves no tab active",
      event: { type: "tab:activated", payload: null },
      after: started([tab("a"), tab("b"), tab("c")]),
    },
    {
      name: "tab:reordered replaces the list",
      event: { type: "tab:reordered", payload: [tab("c"), tab("a", { active: true })] },
      after: started([tab("c"), tab("a", { active: true })]),
    },
    {
      name: "tab:reordered with anything but a list changes nothing",
      event: { type: "tab:reordered", payload: { id: "a" } as never },
      after: started(),
    },
    {
      name: "a list reply replaces the list",
      event: { type: "list", tabs: [tab("b", { active: true })] },
      after: started([tab("b", { active: true })]),
    },
    {
      name: "events before the start-up list already change the list",
      before: INITIAL_PAGE_STATE,
      event: { type: "tab:created", payload: tab("x", { active: true }) },
      after: { tabs: [tab("x", { active: true })], config: null, ready: false },
    },
    {
      name: "the configuration reply is kept; the page is not ready yet",
      before: INITIAL_PAGE_STATE,
      event: { type: "config", config: { ...CONFIG, theme: "dark" } },
      after: { tabs: [], config: { ...CONFIG, theme: "dark" }, ready: false },
    },
    {
      name: "the start-up list replaces what the events did and makes the page ready",
      before: { tabs: [tab("x", { active: true })], config: CONFIG, ready: false },
      event: { type: "ready", tabs: ABC },
      after: started(),
    },
    {
      name: "a theme before the configuration reply changes nothing",
      before: INITIAL_PAGE_STATE,
      event: { type: "theme", theme: "dark" },
      after: INITIAL_PAGE_STATE,
    },
    {
      name: "a theme after the configuration reply replaces its theme",
      event: { type: "theme", theme: "dark" },
      after: { ...started(), config: { ...CONFIG, theme: "dark" } },
    },
  ])("$name", ({ before = started(), event, after }) => {
    expect(pageReducer(before, event)).toEqual(after);
  });

  it("leaves the state it was given as it was", () => {
    const before = started();
    const copy = structuredClone(before);
    for (const event of [
      { type: "tab:created", payload: tab("b", { active: true }) },
      { type: "tab:updated", payload: tab("a", { title: "outro" }) },
      { type: "tab:activated", payload: tab("c") },
      { type: "theme", theme: "dark" },
    ] as PageAction[])
      pageReducer(before, event);
    expect(before).toEqual(copy);
  });
});
