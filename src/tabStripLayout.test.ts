import { describe, expect, it } from "vitest";
import {
  availableStripWidth,
  computeInsertIndex,
  computeTabStripLayout,
  dragStripLayout,
  dropTargetIndex,
  edgeScrollStep,
  packSlots,
  scrollToShow,
  tabDisplayMode,
  type DragSession,
} from "./tabStripLayout";

/** n tabs with the ones at `active` positions active. */
const tabs = (n: number, ...active: number[]) => Array.from({ length: n }, (_, i) => ({ active: active.includes(i) }));

describe("computeTabStripLayout", () => {
  it.each([
    { name: "five, first active, 1000 px", list: tabs(5, 0), a: 1000, widths: [215, 215, 214, 214, 214], domain: "equal", scrollable: false, total: 1000 },
    { name: "five, first active, 150 px", list: tabs(5, 0), a: 150, widths: [56, 42, 42, 41, 41], domain: "active-priority", scrollable: false, total: 150 },
    { name: "five, third active, 150 px", list: tabs(5, 2), a: 150, widths: [42, 42, 56, 41, 41], domain: "active-priority", scrollable: false, total: 150 },
    { name: "five, first active, 100 px", list: tabs(5, 0), a: 100, widths: [56, 32, 32, 32, 32], domain: "active-priority", scrollable: true, total: 112 },
    { name: "five at exactly 208 px", list: tabs(5, 0), a: 208, widths: [56, 56, 56, 56, 56], domain: "equal", scrollable: false, total: 208 },
    { name: "five at 1208 px", list: tabs(5, 0), a: 1208, widths: [256, 256, 256, 256, 256], domain: "equal", scrollable: false, total: 1208 },
    { name: "five at 2000 px", list: tabs(5, 0), a: 2000, widths: [256, 256, 256, 256, 256], domain: "equal", scrollable: false, total: 1208 },
    { name: "one active, 300 px", list: tabs(1, 0), a: 300, widths: [256], domain: "equal", scrollable: false, total: 256 },
    { name: "one active, 40 px", list: tabs(1, 0), a: 40, widths: [56], domain: "active-priority", scrollable: true, total: 56 },
    { name: "two at 94 px", list: tabs(2, 0), a: 94, widths: [56, 56], domain: "equal", scrollable: false, total: 94 },
    { name: "two at 200 px", list: tabs(2, 0), a: 200, widths: [109, 109], domain: "equal", scrollable: false, total: 200 },
    { name: "no active tab, 0 px", list: tabs(3), a: 0, widths: [32, 32, 32], domain: "active-priority", scrollable: true, total: 60 },
    { name: "empty list", list: tabs(0), a: 500, widths: [], domain: "equal", scrollable: false, total: 0 },
  ])("$name", ({ list, a, widths, domain, scrollable, total }) => {
    expect(computeTabStripLayout(list, a)).toEqual({ widths, domain, scrollable, totalWidth: total });
  });

  // Recomputes t as the layout defines it, to check the stated consequences independently.
  function progress(list: { active: boolean }[], a: number) {
    const n = list.length;
    const minTotal = list.reduce((s, t) => s + (t.active ? 56 : 32), 0) - 18 * (n - 1);
    const activeTotal = 56 * n - 18 * (n - 1);
    const maxTotal = 256 * n - 18 * (n - 1);
    if (a < activeTotal) return activeTotal === minTotal ? 1 : Math.min(1, Math.max(0, (a - minTotal) / (activeTotal - minTotal)));
    return maxTotal === activeTotal ? 1 : Math.min(1, Math.max(0, (a - activeTotal) / (maxTotal - activeTotal)));
  }

  it("fills the width exactly whenever 0 < t < 1, adding at most 1 px to a tab", () => {
    const faults: string[] = [];
    let filled = 0;
    for (let n = 1; n <= 10; n++) {
      for (const active of [[], [0], [n - 1], [n >> 1]]) {
        const list = tabs(n, ...active);
        for (let a = 0; a <= 256 * n; a++) {
          const { widths, domain, scrollable, totalWidth } = computeTabStripLayout(list, a);
          const t = progress(list, a);
          widths.forEach((w, i) => {
            const min = list[i].active ? 56 : 32;
            const floor = Math.floor(domain === "equal" ? 56 + 200 * t : min + (56 - min) * t);
            if (w < floor || w > floor + 1 || w < min || w > 256) faults.push(`n=${n} a=${a} tab ${i}: ${w}`);
          });
          if (t > 0 && t < 1) {
            filled++;
            if (totalWidth !== a) faults.push(`n=${n} a=${a}: total ${totalWidth}`);
          }
          if (scrollable !== totalWidth > a) faults.push(`n=${n} a=${a}: scrollable ${scrollable}, total ${totalWidth}`);
        }
      }
    }
    expect(faults).toEqual([]);
    expect(filled).toBeGreaterThan(1000);
  });

  it("keeps the minimums while scrollable, and the strip is then wider than the width", () => {
    const layout = computeTabStripLayout(tabs(8, 3), 150);
    expect(layout.scrollable).toBe(true);
    expect(layout.widths).toEqual([32, 32, 32, 56, 32, 32, 32, 32]);
    expect(layout.totalWidth).toBeGreaterThan(150);
  });

  it("reserves the new-tab button and the drag area from the container", () => {
    expect([availableStripWidth(1084), availableStripWidth(84), availableStripWidth(10)]).toEqual([1000, 0, 0]);
  });
});

describe("tabDisplayMode", () => {
  it.each([
    [0, "icon-only"],
    [55, "icon-only"],
    [56, "compact"],
    [95, "compact"],
    [96, "normal"],
    [256, "normal"],
  ])("%i px is %s", (w, mode) => expect(tabDisplayMode(w)).toBe(mode));
});

describe("packSlots", () => {
  it("packs from 0 with the 18 px overlap", () => {
    const slots = packSlots([
      { width: 100, kind: "tab", id: "a" },
      { width: 60, kind: "placeholder" },
      { width: 100, kind: "tab", id: "b" },
    ]);
    expect(slots.map(({ left, center, right }) => [left, center, right])).toEqual([
      [0, 50, 100],
      [82, 112, 142],
      [124, 174, 224],
    ]);
    expect(slots.map((s) => s.kind)).toEqual(["tab", "placeholder", "tab"]);
  });
});

describe("scrollToShow", () => {
  // Four 100 px tabs sit at 0-100, 82-182, 164-264 and 246-346; the view is 150 px wide.
  const four = [100, 100, 100, 100];
  it.each([
    { name: "a tab in view keeps the offset", widths: four, index: 0, scroll: 0, view: 150, to: 0 },
    { name: "a tab right of the view lines up its right edge", widths: four, index: 2, scroll: 0, view: 150, to: 114 },
    { name: "a tab left of the view lines up its left edge", widths: four, index: 1, scroll: 120, view: 150, to: 82 },
    { name: "the last tab exactly at the right edge is in view", widths: four, index: 3, scroll: 196, view: 150, to: 196 },
    { name: "a tab wider than the view shows its left edge", widths: [100, 300], index: 1, scroll: 0, view: 200, to: 82 },
    { name: "no such tab keeps the offset", widths: four, index: -1, scroll: 30, view: 150, to: 30 },
    { name: "an index past the list keeps the offset", widths: four, index: 4, scroll: 30, view: 150, to: 30 },
  ])("$name", ({ widths, index, scroll, view, to }) => {
    expect(scrollToShow(widths, index, scroll, view)).toBe(to);
  });
});

describe("computeInsertIndex", () => {
  // Dragging the first of four 100 px tabs, viewport at 0 and not scrolled. With offsetX 16 the
  // probe equals the pointer x.
  const ids = ["a", "b", "c", "d"];
  const widths = new Map(ids.map((id) => [id, 100]));
  const at = (probe: number, from: number, viewportLeft = 0, scrollLeft = 0) =>
    computeInsertIndex({ x: probe, offsetX: 16, tabIds: ids, tabId: "a", insertIndex: from, widthsById: widths, viewportLeft, scrollLeft });

  it.each([
    { from: 0, probe: 54, to: 0 },
    { from: 0, probe: 55, to: 1 },
    { from: 0, probe: 140, to: 2 },
    { from: 0, probe: 300, to: 3 },
    { from: 1, probe: 46, to: 1 },
    { from: 1, probe: 45, to: 0 },
    { from: 2, probe: 218, to: 2 },
    { from: 2, probe: 219, to: 3 },
    { from: 3, probe: 210, to: 3 },
    { from: 3, probe: 209, to: 2 },
    { from: 3, probe: -100, to: 0 },
  ])("from $from, probe $probe gives $to", ({ from, probe, to }) => expect(at(probe, from)).toBe(to));

  it("measures the slots on screen: viewport offset and scroll shift them", () => {
    expect(at(54 + 40, 0, 40)).toBe(0);
    expect(at(55 + 40, 0, 40)).toBe(1);
    expect(at(55 - 30, 0, 0, 30)).toBe(1);
    expect(at(54 - 30, 0, 0, 30)).toBe(0);
  });

  it("counts a missing width as 0 and answers 0 without other tabs", () => {
    const bare = { offsetX: 0, tabId: "a", insertIndex: 0, widthsById: new Map(), viewportLeft: 0, scrollLeft: 0 };
    expect(computeInsertIndex({ ...bare, x: 500, tabIds: ["a"] })).toBe(0);
    expect(computeInsertIndex({ ...bare, x: -20, tabIds: ["a", "b", "c"] })).toBe(0);
    expect(computeInsertIndex({ ...bare, x: 1, tabIds: ["a", "b", "c"] })).toBe(2);
  });
});

describe("edgeScrollStep", () => {
  it.each([
    [465, 7],
    [482, 17],
    [500, 28],
    [536, 50],
    [35, -7],
    [0, -28],
    [-36, -50],
    [36, 0],
    [464, 0],
    [250, 0],
  ])("pointer at %i steps %i", (x, step) => expect(edgeScrollStep(x, 0, 500)).toBe(step));

  it("lets the left zone win in a viewport narrower than both zones", () => {
    expect(edgeScrollStep(30, 0, 60)).toBe(-10);
  });
});

describe("dropTargetIndex", () => {
  it.each([
    [1, 4, 1],
    [3, 4, 3],
    [9, 4, 3],
    [-2, 4, 0],
    [2, 1, 0],
    [0, 0, 0],
  ])("insert %i among %i tabs gives %i", (insert, count, out) => expect(dropTargetIndex(insert, count)).toBe(out));

  // Applies a move as the shell does, to check the resulting order.
  const moved = (list: string[], id: string, newIndex: number) => {
    const rest = list.filter((x) => x !== id);
    rest.splice(Math.min(newIndex, list.length - 1), 0, id);
    return rest;
  };

  it("sends the final position: A into the B|C gap, D into the A|B gap", () => {
    expect(moved(["A", "B", "C", "D"], "A", dropTargetIndex(1, 4))).toEqual(["B", "A", "C", "D"]);
    expect(moved(["A", "B", "C", "D"], "D", dropTargetIndex(1, 4))).toEqual(["A", "D", "B", "C"]);
  });
});

describe("dragStripLayout", () => {
  const drag = (over: Partial<DragSession>): DragSession => ({
    tabId: "a",
    fromIndex: 0,
    insertIndex: 0,
    width: 100,
    offsetX: 10,
    ghostY: 6,
    frozenWidths: [100, 100, 100, 100],
    pointerX: 50,
    animate: false,
    ...over,
  });
  const list = ["a", "b", "c", "d"].map((id) => ({ id }));

  it("puts the placeholder at the insert index among the other tabs", () => {
    expect(dragStripLayout(list, drag({ insertIndex: 1 }))).toEqual({
      tabs: [
        { id: "b", left: 0, width: 100 },
        { id: "c", left: 164, width: 100 },
        { id: "d", left: 246, width: 100 },
      ],
      placeholder: { left: 82, width: 100 },
      stripWidth: 346,
    });
  });

  it("adds no placeholder past the end, and takes the drag width where no frozen width is left", () => {
    const layout = dragStripLayout([...list, { id: "e" }], drag({ insertIndex: 9, width: 60 }));
    expect(layout.placeholder).toBeNull();
    expect(layout.tabs.map((t) => t.width)).toEqual([100, 100, 100, 60]);
    expect(layout.stripWidth).toBe(3 * 82 + 60);
  });

  it("keeps the placeholder when the dragged tab has left the list", () => {
    const layout = dragStripLayout(list.slice(1), drag({ insertIndex: 3 }));
    expect(layout.tabs.map((t) => t.id)).toEqual(["b", "c", "d"]);
    expect(layout.placeholder).toEqual({ left: 246, width: 100 });
  });
});
