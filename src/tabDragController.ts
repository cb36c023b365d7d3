// Drag-to-reorder of the tab strip as plain state: a press arms a drag, a move past the
// threshold starts it, each display frame scrolls the strip near its ends and places the gap,
// and the release or cancel drops the tab. The page binds it to pointer events and boxes.

import { computeInsertIndex, DRAG, dropTargetIndex, edgeScrollStep, type DragSession } from "./tabStripLayout";

/** A box on screen, as the page measures it. */
export interface ScreenBox {
  left: number;
  top: number;
  width: number;
}

export interface TabPress {
  button: number;
  /** The pressed tab; none for a press outside every tab or on a close button. */
  tabId: string | undefined;
  x: number;
  y: number;
  /** The tab ids in strip order and the layout's widths at the press. */
  tabIds: readonly string[];
  widths: readonly number[];
}

/** The end of a drag: the tab, and its new position when the drop changes it. */
export interface TabDrop {
  tabId: string;
  newIndex?: number;
}

/** Where the drag image stands for the pointer at x: it follows the pointer sideways only. */
export const ghostTransform = (drag: DragSession, x: number) =>
  `translate3d(${x - drag.offsetX}px, ${drag.ghostY}px, 0)`;

export function createTabDragController() {
  // The ids and widths of the press: the gap is placed among these, never among the boxes on
  // screen, so transitions in flight do not move the insertion point.
  let press: { tabId: string; fromIndex: number; x: number; y: number; tabIds: string[]; widths: number[] } | null =
    null;
  let widthsById = new Map<string, number>();
  let drag: DragSession | null = null;
  let swallowClick = false;
  let lastX = 0;

  return {
    /** The drag record while a drag runs. */
    session: () => drag,

    /** A press on a tab with the primary button arms a drag; answers whether it did. */
    down(p: TabPress): boolean {
      const fromIndex = p.tabId === undefined ? -1 : p.tabIds.indexOf(p.tabId);
      // A second pointer cannot take over a drag that runs.
      if (p.button !== 0 || fromIndex < 0 || drag) return false;
      const widths = [...p.widths];
      press = { tabId: p.tabId!, fromIndex, x: p.x, y: p.y, tabIds: [...p.tabIds], widths };
      widthsById = new Map(press.tabIds.map((id, i) => [id, widths[i] ?? 0]));
      swallowClick = false;
      return true;
    },

    /**
     * A pointer move. Answers the new drag record when this move starts the drag; the pressed
     * tab's box is measured then, as it stands at that moment.
     */
    move(x: number, y: number, tabBox: () => ScreenBox): DragSession | null {
      if (!press) return null;
      lastX = x;
      const t = DRAG.startThresholdPx;
      if (drag || (Math.abs(x - press.x) < t && Math.abs(y - press.y) < t)) return null;
      const box = tabBox();
      swallowClick = true;
      return (drag = {
        tabId: press.tabId,
        fromIndex: press.fromIndex,
        insertIndex: press.fromIndex,
        width: box.width,
        offsetX: x - box.left,
        ghostY: box.top,
        frozenWidths: press.widths,
        pointerX: x,
        animate: false,
      });
    },

    /**
     * One display frame of a drag: scrolls the viewport while the pointer is in an end zone and
     * places the gap. Answers the new drag record when the strip must render again.
     */
    frame(viewport: { left: number; right: number }, scroller: { scrollLeft: number }): DragSession | null {
      if (!press || !drag) return null;
      const step = edgeScrollStep(lastX, viewport.left, viewport.right);
      if (step !== 0) scroller.scrollLeft += step;
      const insertIndex = computeInsertIndex({
        x: lastX,
        offsetX: drag.offsetX,
        tabIds: press.tabIds,
        draggedId: press.tabId,
        current: drag.insertIndex,
        widthsById,
        viewportLeft: viewport.left,
        scrollLeft: scroller.scrollLeft,
      });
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
      const p = press;
      const d = drag;
      press = drag = null;
      if (!p || !d) return null;
      const newIndex = dropTargetIndex(d.insertIndex, count);
      return newIndex === p.fromIndex ? { tabId: p.tabId } : { tabId: p.tabId, newIndex };
    },

    /** Answers true once after a drag started: the click that ends it selects no tab. */
    consumeClick(): boolean {
      const swallowed = swallowClick;
      swallowClick = false;
      return swallowed;
    },
  };
}

export type TabDragController = ReturnType<typeof createTabDragController>;
