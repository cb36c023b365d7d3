// The four page API scripts in a jsdom page with a fake bridge: the command transport, events,
// labels, the drag region, and the facility members added only where the page global exists.
// Run: node page_api_scripts.test.mjs <folder of the scripts>
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { JSDOM, VirtualConsole } from "jsdom";

const folder = process.argv[2];
const SCRIPTS = ["host-api.js", "opener-api.js", "process-api.js", "updater-api.js"].map((f) =>
  readFileSync(join(folder, f), "utf8"),
);

// A page with the backend's metadata and a bridge that records every call and answers with
// `answer(call)` ({ok, value} or {ok: false, error}); `null` leaves the call pending.
function page({ metadata = { windowLabel: "main", webviewLabel: "tab-1" }, withHost = true, answer } = {}) {
  // Errors the page reports (a failing event handler) are collected, not printed.
  const reported = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on("jsdomError", (error) => reported.push(error));
  const dom = new JSDOM("<!doctype html><body><div data-drag-region><span id=inside></span>" +
    "<button id=opt-out data-drag-region=false></button></div><p id=outside></p></body>",
    { runScripts: "outside-only", virtualConsole });
  const { window } = dom;
  if (metadata) window.__HOST_METADATA__ = metadata;
  const calls = [];
  window.document.addEventListener("__kiv_host_call", (event) => {
    assert.equal(typeof event.detail, "string", "the call crosses script worlds as a string");
    const call = JSON.parse(event.detail);
    calls.push(call);
    const reply = (answer || (() => ({ ok: true, value: null })))(call);
    if (reply === null) return;
    window.document.dispatchEvent(new window.CustomEvent("__kiv_host_reply", { detail: JSON.stringify({ id: call.id, ...reply }) }));
  });
  for (const [i, script] of SCRIPTS.entries()) if (withHost || i > 0) window.eval(script);
  return { window, calls, reported };
}

// Values made in the page's realm, compared by their JSON form.
const plain = (value) => JSON.parse(JSON.stringify(value));

test("invoke resolves with the reply and rejects with an Error of the text", async () => {
  const { window, calls } = page({
    answer: (c) => (c.cmd === "get_app_config" ? { ok: true, value: { theme: "dark" } } : { ok: false, error: "command x not allowed" }),
  });
  assert.deepEqual(plain(await window.__HOST__.core.invoke("get_app_config")), { theme: "dark" });
  await assert.rejects(window.__HOST__.core.invoke("x", { a: 1 }), (e) => e instanceof window.Error && e.message === "command x not allowed");
  assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [["get_app_config", {}], ["x", { a: 1 }]]);
  assert.notEqual(calls[0].id, calls[1].id);
});

test("replies find their call by id, whatever the order", async () => {
  const held = [];
  const { window } = page({ answer: (c) => (held.push(c), null) });
  const first = window.__HOST__.core.invoke("a");
  const second = window.__HOST__.core.invoke("b");
  for (const c of held.reverse())
    window.document.dispatchEvent(new window.CustomEvent("__kiv_host_reply", { detail: JSON.stringify({ id: c.id, ok: true, value: c.cmd }) }));
  assert.deepEqual([await first, await second], ["a", "b"]);
});

test("arguments that are not JSON reject without a call", async () => {
  const { window, calls } = page();
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(window.__HOST__.core.invoke("x", cyclic));
  assert.equal(calls.length, 0);
});

test("a call over the 4 MiB bound rejects without a call; one at the bound is sent", async () => {
  const { window, calls } = page();
  const bound = 4 * 1024 * 1024;
  // The call's text around the argument: {"id":1,"cmd":"x","args":{"a":""}}
  const around = JSON.stringify({ id: 1, cmd: "x", args: { a: "" } }).length;
  await assert.rejects(window.__HOST__.core.invoke("x", { a: "y".repeat(bound) }), (e) => /over the 4 MiB limit/.test(e.message));
  assert.equal(calls.length, 0);
  await window.__HOST__.core.invoke("x", { a: "y".repeat(bound - around - 1) });
  assert.equal(calls.length, 1);
});

test("the page global cannot be replaced and carries the labels", () => {
  const { window } = page();
  const host = window.__HOST__;
  assert.throws(() => { window.__HOST__ = 1; });
  assert.throws(() => Object.defineProperty(window, "__HOST__", { value: 2 }));
  assert.equal(window.__HOST__, host);
  assert.equal(host.window.label, "main");
  assert.equal(host.window.webviewLabel, "tab-1");
  for (const member of ["core", "event", "opener", "process", "updater"]) {
    assert.throws(() => { host[member] = null; }, undefined, member);
    assert.throws(() => Object.defineProperty(host, member, { value: null }), undefined, member);
    assert.throws(() => { host[member].extra = 1; }, undefined, member);
  }
});

test("the page global lists its members only, and a facility script run again changes nothing", () => {
  const { window } = page();
  const host = window.__HOST__;
  assert.deepEqual(Object.keys(host), ["core", "event", "window", "opener", "process", "updater"]);
  const before = Object.keys(host).map((m) => host[m]);
  for (const script of SCRIPTS.slice(1)) window.eval(script);
  assert.deepEqual(Object.keys(host).map((m) => host[m]), before);
});

test("events: subscribe, dispatch to handlers of that name, unsubscribe", async () => {
  const { window, calls, reported } = page();
  const seen = [];
  const unlisten = await window.__HOST__.event.listen("tab:created", (e) => seen.push(e));
  await window.__HOST__.event.listen("tab:closed", () => { throw new Error("a failing handler"); });
  const listen = calls.find((c) => c.cmd === "plugin:event|listen");
  assert.equal(listen.args.event, "tab:created");
  assert.ok(Number.isInteger(listen.args.handler));
  window.__HOST__.event.__dispatch("tab:created", { id: "1" });
  window.__HOST__.event.__dispatch("tab:closed", "1");
  assert.deepEqual(plain(seen), [{ event: "tab:created", payload: { id: "1" } }]);
  await new Promise((resolve) => window.setTimeout(resolve, 5));
  assert.match(String(reported[0]?.detail ?? reported[0]), /a failing handler/);
  await unlisten();
  assert.deepEqual(plain(calls.at(-1)), { id: calls.at(-1).id, cmd: "plugin:event|unlisten", args: { event: "tab:created", eventId: listen.args.handler } });
  window.__HOST__.event.__dispatch("tab:created", { id: "2" });
  assert.equal(seen.length, 1);
});

test("a refused subscription rejects and keeps no handler", async () => {
  const { window } = page({ answer: () => ({ ok: false, error: "command plugin:event|listen not allowed" }) });
  let called = false;
  await assert.rejects(window.__HOST__.event.listen("x", () => { called = true; }), /not allowed/);
  window.__HOST__.event.__dispatch("x", 1);
  assert.equal(called, false);
});

test("drag region: a press drags, a double click toggles, other presses do nothing", () => {
  const { window, calls } = page();
  const press = (id, init) => window.document.getElementById(id).dispatchEvent(new window.MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1, ...init }));
  press("inside");
  press("inside", { detail: 2 });
  press("inside", { button: 2 });
  press("opt-out");
  press("outside");
  assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [
    ["plugin:window|start_dragging", { label: "main" }],
    ["plugin:window|internal_toggle_maximize", { label: "main" }],
  ]);
});

test("facility members call their commands", async () => {
  const { window, calls } = page({ answer: (c) => ({ ok: true, value: c.cmd === "plugin:updater|check" ? { rid: 7, version: "0.2.0" } : null }) });
  const host = window.__HOST__;
  await host.opener.openUrl("https://www.kiv.example/");
  await host.process.exit(3);
  await host.process.relaunch();
  const update = await host.updater.check();
  await host.updater.downloadAndInstall(update);
  await assert.rejects(host.updater.downloadAndInstall(null));
  assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [
    ["plugin:opener|open_url", { url: "https://www.kiv.example/" }],
    ["plugin:process|exit", { code: 3 }],
    ["plugin:process|restart", {}],
    ["plugin:updater|check", {}],
    ["plugin:updater|download_and_install", { rid: 7 }],
  ]);
  assert.equal(await page({ answer: () => ({ ok: true, value: null }) }).window.__HOST__.updater.check(), null);
});

test("without the page global the facility scripts add nothing and throw nothing", () => {
  const { window } = page({ withHost: false });
  assert.equal(window.__HOST__, undefined);
});

test("without metadata the labels are empty, not missing", () => {
  const { window } = page({ metadata: null });
  assert.equal(window.__HOST__.window.label, "");
});
