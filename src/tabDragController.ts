// Drag-to-reorder of the tab strip as plain state: a press arms a drag, a move past the
// threshold starts it, each display frame scrolls the strip near its ends and places the gap,
// and the release or cancel drops the tab. The page binds it to pointer events and boxes.

import { computeInsertIndex, DRAG, dropTargetIndex, edgeScrollStep, type DragSession } from "./tabStripLayout";

/** A pointer's position on screen, as its events give it. */
export interface PointerAt {
  clientX: number;
  clientY: number;
}

/** A box on screen, as the page measures it. */
export interface ScreenBox {
  left: number;
  top: number;
  width: number;
}

/** What a press lands on. */
export interface TabPress {
  /** The pressed tab; none for a press outside every tab or on a close button. */
  tabId: string | undefined;
  /** The tab ids in strip order and the layout's widths at the press. */
  tabIds: readonly string[];
  widths: readonly number[];
}

/**
 * An armed press: where it was made, and the ids and widths of the strip at that moment. The gap
 * is placed among these, never among the boxes on screen, so transitions in flight do not move
 * the insertion point.
 */
interface Press {
  tabId: string;
  fromIndex: number;
  x: number;
  y: number;
  tabIds: readonly string[];
  frozenWidths: number[];
  widthsById: ReadonlyMap<string, number>;
}

/** A running drag: the press, and what the strip renders. */
export type TabDrag = Press & DragSession;

/** The end of a drag: the tab, and its new position when the drop changes it. */
export interface TabDrop {
  tabId: string;
  newIndex?: number;
}

/** Where the drag image stands for the pointer at x: it follows the pointer sideways only. */
export const ghostTransform = (drag: DragSession, x: number) =>
  `translate3d(${x - drag.offsetX}px, ${drag.ghostY}px, 0)`;

export function createTabDragController() {
  let press: Press | null = null;
  let drag: TabDrag | null = null;
  let swallowClick = false;
  let lastX = 0;

  return {
    /** The drag while one runs. */
    session: () => drag,

    /** A press on a tab with the primary button arms a drag; answers whether it did. */
    down(pointer: PointerAt & { button: number }, { tabId, tabIds, widths }: TabPress): boolean {
      const fromIndex = tabId === undefined ? -1 : tabIds.indexOf(tabId);
      // A second pointer cannot take over a drag that runs.
      if (pointer.button !== 0 || fromIndex < 0 || drag) return false;
      const frozenWidths = [...widths];
      const widthsById = new Map(tabIds.map((id, i) => [id, frozenWidths[i] ?? 0]));
      press = { tabId: tabId!, fromIndex, x: pointer.clientX, y: pointer.clientY, tabIds, frozenWidths, widthsById };
      swallowClick = false;
      return true;
    },

    /**
     * A pointer move. Answers the drag when this move starts it; the pressed tab's box is
     * measured then, as it stands at that moment.
     */
    move({ clientX: x, clientY: y }: PointerAt, tabBox: () => ScreenBox): TabDrag | null {
      if (!press) return null;
      lastX = x;
      const t = DRAG.startThresholdPx;
      if (drag || (Math.abs(x - press.x) < t && Math.abs(y - press.y) < t)) return null;
      const { left, top, width } = tabBox();
      swallowClick = true;
      drag = {
        ...press,
        insertIndex: press.fromIndex,
        width,
        offsetX: x - left,
        ghostY: top,
        pointerX: x,
        animate: false,
      };
      return drag;
    },

    /**
     * One display frame of a drag: scrolls the viewport while the pointer is in an end zone and
     * places the gap. Answers the drag when the strip must render again.
     */
    frame(viewport: { left: number; right: number }, scroller: { scrollLeft: number }): TabDrag | null {
      if (!drag) return null;
      const step = edgeScrollStep(lastX, viewport.left, viewport.right);
      if (step !== 0) scroller.scrollLeft += step;
      // The probe is the pointer now, not where the press was.
      const probe = { ...drag, x: lastX, viewportLeft: viewport.left, scrollLeft: scroller.scrollLeft };
      const insertIndex = computeInsertIndex(probe);
      if (insertIndex === drag.insertIndex && drag.animate) return null;
      return (drag = { ...drag, insertIndex, animate: true });
    },

    /** Where the drag image stands for the last pointer position. */
    ghost: () => (drag ? ghostTransform(drag, lastX) : ""),

    /**
     * A release or a cancel, alike: answers the drop when a drag ran, with the new index among
     * the `count` tabs that the list holds now. A release before the drag started drops nothing.
     */
    up(count: number): TabDrop | null {
      const d = drag;
      press = drag = null;
      if (!d) return null;
      const newIndex = dropTargetIndex(d.insertIndex, count);
      return { tabId: d.tabId, newIndex: newIndex === d.fromIndex ? undefined : newIndex };
    },

    /** Answers true once after a drag started: the click that ends it selects no tab. */
    consumeClick(): boolean {
      if (!swallowClick) return false;
      swallowClick = false;
      return true;
    },
  };
}

export type TabDragController = ReturnType<typeof createTabDragController>;
