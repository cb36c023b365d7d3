import { describe, expect, it, vi } from "vitest";
import { createTabDragController, type ScreenBox, type TabDrop } from "./tabDragController";

// Four 100 px tabs from the viewport's left edge at 0, each 82 px after the one before. While A
// is dragged the others sit at 0, 82 and 164 (centres 50, 132, 214). Every press below is made
// 30 px into its tab, and the drag starts 5 px later, so the probe lies 19 px left of the pointer.
const IDS = ["a", "b", "c", "d"];
const WIDTHS = [100, 100, 100, 100];
const boxOf = (id: string): ScreenBox => ({ left: IDS.indexOf(id) * 82, top: 6, width: 100 });

const at = (clientX: number, clientY = 10) => ({ clientX, clientY });
const primary = (clientX: number) => ({ button: 0, clientX, clientY: 10 });
const strip = (tabId: string, widths = WIDTHS) => ({ tabId, tabIds: IDS, widths });

type Step =
  | { down: string | undefined; button?: number; ids?: string[]; widths?: number[] }
  | { move: number; y?: number }
  | { frame: number }
  | { up: number };

const press = (id: string, more: Partial<{ button: number; ids: string[]; widths: number[] }> = {}): Step => ({
  down: id,
  ...more,
});
/** A move to pointer x (at the press's height unless given), and one display frame after it. */
const to = (x: number): Step[] => [{ move: x }, { frame: 0 }];

/** Runs the steps; answers what each down and up answered and whether the click was swallowed. */
function drive(steps: Step[]) {
  const drag = createTabDragController();
  const scroller = { scrollLeft: 0 };
  const downs: boolean[] = [];
  const drops: (TabDrop | null)[] = [];
  let pressed = "a";
  for (const step of steps) {
    if ("down" in step) {
      const id = step.down;
      const x = (id && IDS.includes(id) ? boxOf(id).left : 0) + 30;
      const armed = drag.down({ button: step.button ?? 0, clientX: x, clientY: 10 }, { tabId: id, tabIds: step.ids ?? IDS, widths: step.widths ?? WIDTHS });
      if (armed) pressed = id!;
      downs.push(armed);
    } else if ("move" in step) drag.move(at(step.move, step.y), () => boxOf(pressed));
    else if ("frame" in step) drag.frame({ left: 0, right: 500 }, scroller);
    else drops.push(drag.up(step.up));
  }
  return { downs, drops, insertIndex: drag.session()?.insertIndex, swallowed: drag.consumeClick() };
}

describe("press, move and drop", () => {
  // A's drag starts at x 35; D's at 281 (its box at 246).
  it.each<{ name: string; steps: Step[]; drops: (TabDrop | null)[]; swallowed: boolean }>([
    {
      name: "a move of 4 px in both axes starts no drag; the release drops nothing and the click selects",
      steps: [press("a"), { move: 34, y: 14 }, { frame: 0 }, { up: 4 }],
      drops: [null],
      swallowed: false,
    },
    {
      name: "a move of 5 px in x starts a drag; dropped where it started it moves nothing",
      steps: [press("a"), ...to(35), { up: 4 }],
      drops: [{ tabId: "a" }],
      swallowed: true,
    },
    {
      name: "a move of 5 px in y starts a drag as well",
      steps: [press("a"), { move: 30, y: 15 }, { frame: 0 }, { up: 4 }],
      drops: [{ tabId: "a" }],
      swallowed: true,
    },
    {
      name: "A into the gap between B and C moves it to 1",
      steps: [press("a"), ...to(35), ...to(100), { up: 4 }],
      drops: [{ tabId: "a", newIndex: 1 }],
      swallowed: true,
    },
    {
      name: "D into the gap between A and B moves it to 1 in one jump",
      steps: [press("d"), ...to(281), ...to(119), { up: 4 }],
      drops: [{ tabId: "d", newIndex: 1 }],
      swallowed: true,
    },
    {
      name: "the drop takes the gap of the last frame, not a later pointer position",
      steps: [press("a"), ...to(35), ...to(100), { move: 400 }, { up: 4 }],
      drops: [{ tabId: "a", newIndex: 1 }],
      swallowed: true,
    },
    {
      name: "a drag back to its start after moving away moves nothing",
      steps: [press("a"), ...to(35), ...to(100), ...to(40), { up: 4 }],
      drops: [{ tabId: "a" }],
      swallowed: true,
    },
    {
      name: "a single tab is never moved",
      steps: [press("a", { ids: ["a"], widths: [256] }), ...to(35), ...to(400), { up: 1 }],
      drops: [{ tabId: "a" }],
      swallowed: true,
    },
    {
      name: "a tab closed during its drag is still dropped, by its old id, among the tabs left",
      steps: [press("a"), ...to(35), ...to(400), { up: 3 }],
      drops: [{ tabId: "a", newIndex: 2 }],
      swallowed: true,
    },
    {
      name: "a release without a press drops nothing",
      steps: [{ move: 100 }, { frame: 0 }, { up: 4 }],
      drops: [null],
      swallowed: false,
    },
    {
      name: "a new press on a tab clears the swallowed click of the drag before",
      steps: [press("a"), ...to(35), { up: 4 }, press("b"), { up: 4 }],
      drops: [{ tabId: "a" }, null],
      swallowed: false,
    },
  ])("$name", ({ steps, drops, swallowed }) => {
    const run = drive(steps);
    expect(run.drops).toEqual(drops);
    expect(run.swallowed).toBe(swallowed);
    expect(run.insertIndex).toBeUndefined();
  });

  it("swallows one click only", () => {
    const drag = createTabDragController();
    drag.down(primary(30), strip("a"));
    drag.move(at(35), () => boxOf("a"));
    drag.up(4);
    expect([drag.consumeClick(), drag.consumeClick()]).toEqual([true, false]);
  });
});

describe("presses that arm nothing", () => {
  it.each<{ name: string; steps: Step[] }>([
    { name: "another button", steps: [press("b", { button: 2 })] },
    { name: "a press on a close button, which names no tab", steps: [{ down: undefined }] },
    { name: "a tab that is not in the list", steps: [press("zz")] },
  ])("$name", ({ steps }) => {
    const run = drive([...steps, ...to(200), { up: 4 }]);
    expect(run.downs).toEqual([false]);
    expect(run.drops).toEqual([null]);
    expect(run.swallowed).toBe(false);
  });

  it("a second press while a drag runs leaves that drag as it is", () => {
    const run = drive([press("a"), ...to(35), ...to(100), press("c"), ...to(400), { up: 4 }]);
    expect(run.downs).toEqual([true, false]);
    expect(run.drops).toEqual([{ tabId: "a", newIndex: 3 }]);
  });
});

describe("the drag record", () => {
  it("is made when the drag starts, from the tab's box measured then, with the widths of the press", () => {
    const drag = createTabDragController();
    const widths = [...WIDTHS];
    const tabBox = vi.fn(() => ({ left: 82, top: 6, width: 90 }));
    drag.down(primary(112), strip("b", widths));
    widths[0] = 1;
    expect(drag.move(at(115, 13), tabBox)).toBeNull();
    expect(tabBox).not.toHaveBeenCalled();
    expect(drag.move(at(117), tabBox)).toEqual({
      tabId: "b",
      fromIndex: 1,
      insertIndex: 1,
      width: 90,
      offsetX: 35,
      ghostY: 6,
      frozenWidths: WIDTHS,
      pointerX: 117,
      animate: false,
      // The press itself.
      x: 112,
      y: 10,
      tabIds: IDS,
      widthsById: new Map(IDS.map((id) => [id, 100])),
    });
    expect(drag.move(at(300), tabBox)).toBeNull();
    expect(tabBox).toHaveBeenCalledTimes(1);
  });

  it("moves the drag image with the pointer sideways only", () => {
    const drag = createTabDragController();
    drag.down(primary(30), strip("a"));
    expect(drag.ghost()).toBe("");
    drag.move(at(35), () => boxOf("a"));
    drag.move(at(120, 80), () => boxOf("a"));
    expect(drag.ghost()).toBe("translate3d(85px, 6px, 0)");
    drag.up(4);
    expect(drag.ghost()).toBe("");
  });
});

describe("frames", () => {
  /** A drag of A started at x 35, then the pointer at x and one frame in a viewport 0-500. */
  function frameAt(x: number, scroller: { scrollLeft: number }) {
    const drag = createTabDragController();
    drag.down(primary(30), strip("a"));
    drag.move(at(35), () => boxOf("a"));
    drag.move(at(x), () => boxOf("a"));
    return { drag, next: drag.frame({ left: 0, right: 500 }, scroller) };
  }

  it.each([
    { name: "in the right end zone the strip scrolls right", x: 482, scroll: 0, after: 17, insertIndex: 3 },
    { name: "in the left end zone it scrolls left", x: 35, scroll: 100, after: 93, insertIndex: 1 },
    { name: "outside the zones it stays", x: 250, scroll: 40, after: 40, insertIndex: 3 },
    { name: "the scroll moves the slots under the pointer", x: 100, scroll: 60, after: 60, insertIndex: 2 },
  ])("$name", ({ x, scroll, after, insertIndex }) => {
    const scroller = { scrollLeft: scroll };
    const { next } = frameAt(x, scroller);
    expect(scroller.scrollLeft).toBe(after);
    expect(next?.insertIndex).toBe(insertIndex);
  });

  it("places the gap by the offset the browser kept, not the one it was asked for", () => {
    // Asked to scroll 7 px left from 120, a viewport that moves puts the probe before C's
    // centre, one that stays (as at the end of its range) after it.
    const stuck = {
      get scrollLeft() {
        return 120;
      },
      set scrollLeft(_: number) {},
    };
    expect(frameAt(35, { scrollLeft: 120 }).next?.insertIndex).toBe(1);
    expect(frameAt(35, stuck).next?.insertIndex).toBe(2);
  });

  it("renders once at the first frame, so later moves slide, then only when the gap moves", () => {
    const scroller = { scrollLeft: 0 };
    const { drag, next } = frameAt(40, scroller);
    expect(next).toMatchObject({ insertIndex: 0, animate: true });
    expect(drag.frame({ left: 0, right: 500 }, scroller)).toBeNull();
    drag.move(at(100), () => boxOf("a"));
    expect(drag.frame({ left: 0, right: 500 }, scroller)).toMatchObject({ insertIndex: 1, animate: true });
    expect(drag.session()?.insertIndex).toBe(1);
  });

  it("does nothing before the drag starts", () => {
    const drag = createTabDragController();
    const scroller = { scrollLeft: 50 };
    drag.down(primary(30), strip("a"));
    drag.move(at(32, 12), () => boxOf("a"));
    expect(drag.frame({ left: 0, right: 500 }, scroller)).toBeNull();
    expect(scroller.scrollLeft).toBe(50);
  });
});
