// Drives the built chrome page in Chromium with the fake page global: real pointer drags,
// measured tab widths and both themes. Prints one line per test and a closing tally; exits
// non-zero when a test fails.

import { mkdirSync, readFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { installFakeHost, tabInfo } from "./fakeHost.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const dist = join(root, "dist");
const screens = join(root, "build", "page-screens");

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

function serve() {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(dist, path);
    if (!file.startsWith(dist) || !existsSync(file) || path === "/") file = join(dist, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const tab = tabInfo;
const tabs = (ids, active = 0) => ids.map((id, i) => tab(id, { active: i === active }));

// The row around the tab area: 4 px of padding on the left, 3 window buttons of 46 px on the
// right, and 84 px kept for the new-tab button and the drag area.
const windowWidthFor = (available) => available + 84 + 4 + 3 * 46;

let browser;
let baseUrl;

async function openPage({ width = 1226, height = 120, host = {}, scale = 1, init = "" } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
  const page = await context.newPage();
  await page.addInitScript({ content: `(${installFakeHost.toString()})(window, ${JSON.stringify(host)});${init}` });
  await page.goto(baseUrl);
  await page.waitForSelector(".tab-item");
  await frames(page, 2);
  await transitionsDone(page);
  return page;
}

const calls = (page, cmd) => page.evaluate((c) => window.__fakeHost.callsOf(c), cmd);
const frames = (page, n = 3) =>
  page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
        step(count);
      }),
    n,
  );

// Waits for the width and slide transitions in flight, so that boxes read their end state.
const transitionsDone = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeHost.emit(e, p), [event, payload]);
const scrollLeftOf = (page) => page.$eval(".tab-strip-viewport", (el) => el.scrollLeft);
const focusedTab = (page) => page.evaluate(() => document.activeElement?.dataset?.tabId ?? null);

// Records, once per display frame for `ms`, the strip's scroll offset and where its first and
// its active tab stand against the viewport (left of the first: >= 0 when in view; right of the
// active: <= 0 when in view). Started before the change it watches; `samples` waits for the end.
const startSampling = (page, ms = 450) =>
  page.evaluate((ms) => {
    const viewport = document.querySelector(".tab-strip-viewport");
    const out = [];
    const t0 = performance.now();
    window.__sampling = new Promise((resolve) => {
      const step = () => {
        const v = viewport.getBoundingClientRect();
        const first = document.querySelector(".tab-strip .tab-item").getBoundingClientRect();
        const active = document.querySelector(".tab-strip .tab-item.active")?.getBoundingClientRect();
        out.push({
          scrollLeft: viewport.scrollLeft,
          firstLeft: first.left - v.left,
          activeRight: active ? active.right - v.right : null,
        });
        if (performance.now() - t0 < ms) requestAnimationFrame(step);
        else resolve(out);
      };
      requestAnimationFrame(step);
    });
  }, ms);
const samples = (page) => page.evaluate(() => window.__sampling);

async function centreOf(page, id) {
  const box = await page.locator(`.tab-item[data-tab-id="${id}"]`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses tab `id` at its centre and drags it sideways to `x`, leaving the button down.
async function dragTab(page, id, x) {
  const from = await centreOf(page, id);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(x, from.y, { steps: 12 });
  await frames(page);
}

// A narrow tab centres its icon and close button, so it is grabbed near its left edge.
async function grabPoint(page, id) {
  const box = await page.locator(`.tab-item[data-tab-id="${id}"]`).boundingBox();
  return { x: box.x + 8, y: box.y + box.height / 2 };
}

const results = [];
async function test(name, fn) {
  try {
    await fn();
    results.push(true);
    console.log(`ok   ${name}`);
  } catch (err) {
    results.push(false);
    console.log(`FAIL ${name}\n     ${String(err?.stack ?? err).split("\n").join("\n     ")}`);
  }
}

const tests = [
  [
    "the built document loads one module script and one style sheet, both cross-origin, into an empty root",
    async () => {
      const html = readFileSync(join(dist, "index.html"), "utf8");
      const scripts = html.match(/<script\b[^>]*>/g) ?? [];
      const links = html.match(/<link\b[^>]*>/g) ?? [];
      assert.equal(scripts.length, 1);
      assert.match(scripts[0], /type="module"/);
      assert.match(scripts[0], /\bcrossorigin\b/);
      assert.equal(links.length, 1);
      assert.match(links[0], /rel="stylesheet"/);
      assert.match(links[0], /\bcrossorigin\b/);
      assert.match(html, /<meta charset="UTF-8"/i);
      assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1.0"/);
      assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
      const page = await openPage({ host: { lists: [tabs(["a"])] } });
      assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.title]), ["pt-BR", "KIV - ERP"]);
      assert.deepEqual(
        await page.$eval(".tab-strip-drag", (el) => [el.dataset.dragRegion, el.childElementCount]),
        ["true", 0],
      );
      await page.context().close();
    },
  ],
  [
    "dragging the first of four tabs into the gap between the second and third sends newIndex 1",
    async () => {
      const page = await openPage({ host: { lists: [tabs(["a", "b", "c", "d"])] } });
      const a = await centreOf(page, "a");
      const c = await centreOf(page, "c");
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      await page.mouse.move(a.x + 5, a.y);
      assert.equal(await page.locator("body > .tab-drag-ghost").count(), 1, "drag image in the body");
      // The probe, 16 px into the dragged tab, between the centres of B and C: the gap between them.
      await page.mouse.move(c.x - 150, a.y, { steps: 12 });
      await frames(page);
      await transitionsDone(page);
      const slots = await page.$$eval(".tab-strip > *", (els) =>
        els.map((el) => (el.classList.contains("tab-insert-placeholder") ? "gap" : el.dataset.tabId)),
      );
      assert.deepEqual(slots.sort(), ["b", "c", "d", "gap"]);
      const gapLeft = await page.$eval(".tab-insert-placeholder", (el) => el.offsetLeft);
      assert.equal(gapLeft, 256 - 18, "placeholder after B");
      await page.mouse.up();
      await frames(page, 1);
      assert.deepEqual(await calls(page, "move_tab"), [{ cmd: "move_tab", args: { tabId: "a", newIndex: 1 } }]);
      assert.deepEqual(await calls(page, "activate_tab"), []);
      assert.equal(await page.locator(".tab-drag-ghost").count(), 0);
      assert.equal(await page.evaluate(() => document.body.classList.contains("tab-drag-active")), false);
      await page.context().close();
    },
  ],
  [
    "a pointer cancel during a drag commits the move as a release does",
    async () => {
      const page = await openPage({ host: { lists: [tabs(["a", "b", "c", "d"])] } });
      await dragTab(page, "d", (await centreOf(page, "b")).x - 40);
      await page.evaluate(() => window.dispatchEvent(new PointerEvent("pointercancel", { pointerId: 1 })));
      assert.deepEqual(await calls(page, "move_tab"), [{ cmd: "move_tab", args: { tabId: "d", newIndex: 1 } }]);
      assert.equal(await page.locator(".tab-drag-ghost").count(), 0);
      await page.mouse.up();
      assert.equal((await calls(page, "move_tab")).length, 1, "the release after the cancel sends nothing");
      await page.context().close();
    },
  ],
  [
    "the drag image of a 60 px tab is 60 px wide in the compact mode and follows the pointer sideways only",
    async () => {
      // Five tabs share 228 px at 60 px each.
      const page = await openPage({ width: windowWidthFor(228), host: { lists: [tabs(["a", "b", "c", "d", "e"])] } });
      const c = await grabPoint(page, "c");
      const top = (await page.locator('.tab-item[data-tab-id="c"]').boundingBox()).y;
      await page.mouse.move(c.x, c.y);
      await page.mouse.down();
      await page.mouse.move(c.x + 5, c.y + 30);
      await frames(page);
      const ghost = await page.$eval(".tab-drag-ghost", (el) => ({
        width: el.getBoundingClientRect().width,
        top: el.getBoundingClientRect().top,
        copy: el.firstElementChild.className,
      }));
      assert.deepEqual(ghost, { width: 60, top, copy: "tab-item ghost inactive tab-item--compact" });
      await page.mouse.up();
      await page.context().close();
    },
  ],
  [
    "holding a dragged tab at the right end of an overflowing strip scrolls it",
    async () => {
      const ids = Array.from({ length: 12 }, (_, i) => `t${i}`);
      const page = await openPage({ width: windowWidthFor(200), host: { lists: [tabs(ids)] } });
      const box = await page.locator(".tab-strip-viewport").boundingBox();
      const first = await grabPoint(page, "t0");
      await page.mouse.move(first.x, first.y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width - 2, first.y, { steps: 8 });
      await page.waitForFunction(() => document.querySelector(".tab-strip-viewport").scrollLeft > 0);
      await page.mouse.up();
      await page.context().close();
    },
  ],
  [
    "an overflowing strip keeps the active tab in view and turns a vertical wheel into sideways scrolling",
    async () => {
      const ids = Array.from({ length: 12 }, (_, i) => `t${i}`);
      const page = await openPage({ width: windowWidthFor(200), host: { lists: [tabs(ids, 11)] } });
      const view = () =>
        page.evaluate(() => {
          const viewport = document.querySelector(".tab-strip-viewport");
          const v = viewport.getBoundingClientRect();
          const t = document.querySelector(".tab-item.active").getBoundingClientRect();
          return { scrollLeft: viewport.scrollLeft, inView: t.left >= v.left && t.right <= v.right };
        });
      await page.waitForFunction(() => {
        const viewport = document.querySelector(".tab-strip-viewport");
        return viewport.scrollLeft + viewport.clientWidth >= viewport.scrollWidth - 1;
      });
      const end = await view();
      assert.equal(end.inView, true);
      const box = await page.locator(".tab-strip-viewport").boundingBox();
      await page.mouse.move(box.x + 50, box.y + 20);
      await page.mouse.wheel(0, -120);
      await page.waitForFunction((before) => document.querySelector(".tab-strip-viewport").scrollLeft < before, end.scrollLeft);
      await page.context().close();
    },
  ],
  [
    "a vertical wheel leaves a strip that fits alone",
    async () => {
      const page = await openPage({ host: { lists: [tabs(["a", "b"])] } });
      const prevented = await page.evaluate(() => {
        const ev = new WheelEvent("wheel", { deltaY: 120, bubbles: true, cancelable: true });
        document.querySelector(".tab-strip-viewport").dispatchEvent(ev);
        return ev.defaultPrevented;
      });
      assert.equal(prevented, false);
      await page.context().close();
    },
  ],
  [
    "a 4 px move starts no drag and the release selects the tab",
    async () => {
      const page = await openPage({ host: { lists: [tabs(["a", "b", "c", "d"])] } });
      const b = await centreOf(page, "b");
      await page.mouse.move(b.x, b.y);
      await page.mouse.down();
      await page.mouse.move(b.x + 4, b.y + 4);
      assert.equal(await page.locator(".tab-drag-ghost").count(), 0);
      await page.mouse.up();
      await frames(page, 1);
      assert.deepEqual(await calls(page, "activate_tab"), [{ cmd: "activate_tab", args: { tabId: "b" } }]);
      assert.deepEqual(await calls(page, "move_tab"), []);
      await page.context().close();
    },
  ],
  ...[
    ["x", 5, 0],
    ["y", 0, 5],
  ].map(([axis, dx, dy]) => [
    `a 5 px move in ${axis} starts a drag and the release selects nothing`,
    async () => {
      const page = await openPage({ host: { lists: [tabs(["a", "b", "c", "d"])] } });
      const b = await centreOf(page, "b");
      await page.mouse.move(b.x, b.y);
      await page.mouse.down();
      await page.mouse.move(b.x + dx, b.y + dy);
      assert.equal(await page.locator(".tab-drag-ghost").count(), 1);
      await frames(page);
      await page.mouse.up();
      await frames(page, 1);
      assert.deepEqual(await calls(page, "activate_tab"), []);
      assert.deepEqual(await calls(page, "move_tab"), [], "dropped where it started");
      await page.context().close();
    },
  ]),
  ...[
    [1000, [215, 215, 214, 214, 214], false],
    [150, [56, 42, 42, 41, 41], false],
    [100, [56, 32, 32, 32, 32], true],
  ].map(([available, expected, scrollable]) => [
    `five tabs in ${available} px measure ${expected.join(", ")}`,
    async () => {
      const page = await openPage({
        width: windowWidthFor(available),
        host: { lists: [tabs(["a", "b", "c", "d", "e"])] },
      });
      const measured = await page.evaluate(() => {
        const container = document.querySelector(".tab-strip-container");
        const viewport = document.querySelector(".tab-strip-viewport");
        return {
          available: container.clientWidth - 84,
          widths: [...document.querySelectorAll(".tab-strip .tab-item")].map((el) => el.getBoundingClientRect().width),
          scrollable: viewport.classList.contains("is-scrollable"),
          viewport: viewport.getBoundingClientRect().width,
        };
      });
      assert.equal(measured.available, available);
      assert.deepEqual(measured.widths, expected);
      assert.equal(measured.scrollable, scrollable);
      assert.equal(measured.viewport, available, "the strip shows the width the layout counted on");
      await page.context().close();
    },
  ]),
  ...[
    ["light", { frame: "rgb(222, 225, 230)", active: "rgb(255, 255, 255)", fg: "rgb(32, 33, 36)", bar: "rgba(95, 99, 104, 0.28)" }],
    ["dark", { frame: "rgb(32, 33, 36)", active: "rgb(50, 54, 57)", fg: "rgb(232, 234, 237)", bar: "rgba(154, 160, 166, 0.35)" }],
  ].map(([theme, colours]) => [
    `the ${theme} theme draws its colours, and no separator on either side of the active tab`,
    async () => {
      const list = [
        tab("a", { title: "Painel" }),
        tab("b", { title: "Pedidos de venda", active: true }),
        tab("c", { title: "Clientes", loading: true }),
        tab("d", { title: "Financeiro" }),
      ];
      const page = await openPage({ width: 1000, height: 87, host: { lists: [list], config: { theme } } });
      const seen = await page.evaluate(() => {
        const bg = (sel) => getComputedStyle(document.querySelector(sel)).backgroundColor;
        return {
          html: document.documentElement.dataset.theme,
          frame: bg(".chrome-shell"),
          strip: bg(".chrome-tab-strip"),
          toolbar: bg(".toolbar-row"),
          activeTab: bg(".tab-item.active .tab-body"),
          fg: getComputedStyle(document.querySelector(".tab-item.active .tab-body")).color,
          // The bar each tab draws at its right edge, as its colour and its distance from that edge.
          bars: [...document.querySelectorAll(".tab-strip .tab-item")].map((el) => {
            const bar = getComputedStyle(el, "::after");
            if (bar.display === "none" || bar.content === "none" || bar.content === "normal") return null;
            return { colour: bar.backgroundColor, right: bar.right, width: bar.width, height: bar.height };
          }),
        };
      });
      assert.deepEqual(seen, {
        html: theme,
        frame: colours.frame,
        strip: colours.frame,
        toolbar: colours.active,
        activeTab: colours.active,
        fg: colours.fg,
        // Before the active tab: none; the active tab draws none; then a bar after each of the
        // other two, the last one included.
        bars: [null, null, ...Array(2).fill({ colour: colours.bar, right: "9px", width: "2px", height: "16px" })],
      });
      mkdirSync(screens, { recursive: true });
      await page.screenshot({ path: join(screens, `${theme}.png`) });
      await page.context().close();
    },
  ]),
  [
    "a strip that opens with five tabs draws them at their widths from its first frame on",
    async () => {
      // Tab widths on screen in every frame from the start of the document.
      const init = `window.__widths = []; (function step() {
        const w = [...document.querySelectorAll(".tab-strip .tab-item")].map((el) => el.getBoundingClientRect().width);
        if (w.length) window.__widths.push(w.join(","));
        requestAnimationFrame(step);
      })();`;
      const page = await openPage({ width: windowWidthFor(1000), host: { lists: [tabs(["a", "b", "c", "d", "e"])] }, init });
      assert.deepEqual([...new Set(await page.evaluate(() => window.__widths))], ["215,215,214,214,214"]);
      await page.context().close();
    },
  ],
  [
    "adding tabs one by one to a full 1366 px strip keeps it still in every frame of the width animation",
    async () => {
      const page = await openPage({ width: 1366, host: { lists: [tabs(["t1", "t2", "t3", "t4"], 3)] } });
      for (let n = 5; n <= 9; n++) {
        await startSampling(page);
        await emit(page, "tab:created", tab(`t${n}`, { active: true }));
        const seen = await samples(page);
        assert.ok(seen.length >= 10, `${n} tabs: only ${seen.length} frames sampled`);
        assert.deepEqual([...new Set(seen.map((f) => f.scrollLeft))], [0], `${n} tabs: scrollLeft per frame`);
        assert.ok(seen.every((f) => f.firstLeft >= 0), `${n} tabs: the first tab left the view`);
        assert.ok(seen.at(-1).activeRight <= 0, `${n} tabs: the new tab ends in view`);
      }
      await page.context().close();
    },
  ],
  [
    "narrowing the window from 800 to 600 px of tab room, the last tab active, keeps the strip still",
    async () => {
      const page = await openPage({ width: windowWidthFor(800), host: { lists: [tabs(["a", "b", "c", "d", "e"], 4)] } });
      await startSampling(page);
      await page.setViewportSize({ width: windowWidthFor(600), height: 120 });
      const seen = await samples(page);
      assert.deepEqual([...new Set(seen.map((f) => f.scrollLeft))], [0], "scrollLeft per frame");
      assert.ok(seen.every((f) => f.firstLeft >= 0), "the first tab left the view");
      assert.ok(seen.at(-1).activeRight <= 0, "the active tab ends in view");
      await page.context().close();
    },
  ],
  [
    "a tab added to an overflowing strip is scrolled to without overshoot",
    async () => {
      const ids = Array.from({ length: 12 }, (_, i) => `t${i}`);
      const page = await openPage({ width: windowWidthFor(200), host: { lists: [tabs(ids, 11)] } });
      await page.waitForFunction(() => {
        const viewport = document.querySelector(".tab-strip-viewport");
        return viewport.scrollLeft > 0 && viewport.scrollLeft + viewport.clientWidth >= viewport.scrollWidth - 1;
      });
      const before = await scrollLeftOf(page);
      await startSampling(page, 800);
      await emit(page, "tab:created", tab("t12", { active: true }));
      const seen = (await samples(page)).map((f) => f.scrollLeft);
      const end = await page.$eval(".tab-strip-viewport", (el) => el.scrollWidth - el.clientWidth);
      assert.ok(end > before);
      assert.equal(seen.at(-1), end, "ends at the new tab");
      seen.forEach((x, i) => {
        assert.ok(x >= (i ? seen[i - 1] : before), `frame ${i}: slid back to ${x}`);
        assert.ok(x <= end, `frame ${i}: overshot to ${x}`);
      });
      await page.context().close();
    },
  ],
  [
    "in an overflowing strip a wheel away is kept when another tab changes its title",
    async () => {
      const ids = Array.from({ length: 30 }, (_, i) => `t${i}`);
      const page = await openPage({ width: windowWidthFor(200), host: { lists: [tabs(ids, 29)] } });
      await page.waitForFunction(() => document.querySelector(".tab-strip-viewport").scrollLeft > 200);
      const box = await page.locator(".tab-strip-viewport").boundingBox();
      await page.mouse.move(box.x + 50, box.y + 20);
      await page.mouse.wheel(0, -100);
      await frames(page, 5);
      const away = await scrollLeftOf(page);
      await startSampling(page, 300);
      await emit(page, "tab:updated", tab("t3", { title: "Pedidos", loading: true }));
      await emit(page, "tab:updated", tab("t29", { title: "Clientes", active: true }));
      const seen = await samples(page);
      assert.deepEqual([...new Set(seen.map((f) => f.scrollLeft))], [away]);
      await page.context().close();
    },
  ],
  [
    "after a drop the dragged tab keeps the focus and Enter on a focused tab sends activate_tab once",
    async () => {
      const page = await openPage({ host: { lists: [tabs(["a", "b", "c", "d"])] } });
      await dragTab(page, "a", (await centreOf(page, "c")).x - 150);
      await page.mouse.up();
      await frames(page, 1);
      assert.equal((await calls(page, "move_tab")).length, 1);
      assert.equal(await focusedTab(page), "a", "focus after the drop");
      await emit(page, "tab:reordered", [tab("b"), tab("a", { active: true }), tab("c"), tab("d")]);
      await frames(page, 2);
      assert.equal(await focusedTab(page), "a", "focus after the new order");
      await page.keyboard.press("Enter");
      assert.deepEqual(await calls(page, "activate_tab"), [{ cmd: "activate_tab", args: { tabId: "a" } }]);
      await page.focus('.tab-item[data-tab-id="c"]');
      await page.keyboard.press(" ");
      assert.deepEqual((await calls(page, "activate_tab")).map((c) => c.args.tabId), ["a", "c"]);
      // A press elsewhere ends the hand-back: a later new order leaves the focus where it went.
      await page.click(".tab-strip-drag");
      await emit(page, "tab:reordered", [tab("a", { active: true }), tab("b"), tab("c"), tab("d")]);
      await frames(page, 2);
      assert.equal(await focusedTab(page), null, "focus after a press on the drag area");
      await page.context().close();
    },
  ],
  [
    "at a 125 % device scale a fractional container width never makes the strip scroll or clip its last tab",
    async () => {
      const page = await openPage({ width: 1366, scale: 1.25, host: { lists: [tabs(["a", "b", "c", "d", "e"], 4)] } });
      for (const fraction of [0.2, 0.5, 0.6, 0.8]) {
        // The width in CSS pixels that a window of whole device pixels has at 125 %.
        await page.$eval(".chrome-shell", (el, w) => (el.style.width = `${w}px`), 1365 + fraction);
        await frames(page, 3);
        await transitionsDone(page);
        const seen = await page.evaluate(() => {
          const container = document.querySelector(".tab-strip-container");
          const viewport = document.querySelector(".tab-strip-viewport");
          viewport.scrollLeft = 50;
          const items = document.querySelectorAll(".tab-strip .tab-item");
          return {
            fractional: container.getBoundingClientRect().width % 1 !== 0,
            scrollLeft: viewport.scrollLeft,
            scrollable: viewport.classList.contains("is-scrollable"),
            clipped: items[items.length - 1].getBoundingClientRect().right - viewport.getBoundingClientRect().right,
          };
        });
        assert.equal(seen.fractional, true, `${fraction}: the container is fractional`);
        assert.equal(seen.scrollLeft, 0, `${fraction}: scrollLeft`);
        assert.equal(seen.scrollable, false, `${fraction}: is-scrollable`);
        assert.ok(seen.clipped <= 0, `${fraction}: the last tab is clipped by ${seen.clipped} px`);
      }
      await page.context().close();
    },
  ],
];

let server;
try {
  server = await serve();
  baseUrl = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  for (const [name, fn] of tests) await test(name, fn);
} catch (err) {
  // The browser or the server did not come up: every test that did not run counts as failed.
  console.log(`FAIL set-up: ${err?.stack ?? err}`);
  while (results.length < tests.length) results.push(false);
} finally {
  await browser?.close();
  server?.close();
}
const passed = results.filter(Boolean).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);
