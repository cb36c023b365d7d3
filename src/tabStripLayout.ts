// Geometry of the tab strip: how wide each tab is, how the row packs with its overlap, and
// where a dragged tab lands. Pure functions, so the strip and the drag controller share them.

import type { TabInfo } from "./types";

export const TAB_OVERLAP = 18;
export const TAB_MAX_WIDTH = 256;
export const TAB_MIN_WIDTH = 32;
export const TAB_MIN_ACTIVE_WIDTH = 56;
export const TAB_COMPACT_BELOW = 96;
export const NEW_TAB_ROOM = 36;
export const DRAG_AREA_ROOM = 48;

export const DRAG = {
  startThresholdPx: 5,
  edgeScrollZonePx: 36,
  edgeScrollBasePx: 6,
  edgeScrollMaxPx: 28,
  insertDeadZonePx: 10,
} as const;

const SLOT_OVERLAP = 18;
const PROBE_OFFSET = 16;

export type LayoutDomain = "active-priority" | "equal";

export interface TabStripLayout {
  widths: number[];
  scrollable: boolean;
  domain: LayoutDomain;
  totalWidth: number;
}

export const EMPTY_LAYOUT: TabStripLayout = { widths: [], scrollable: false, domain: "equal", totalWidth: 0 };

export type TabDisplayMode = "icon-only" | "compact" | "normal";

export interface SlotItem {
  width: number;
  kind: "tab" | "placeholder";
  id?: string;
}

export interface Slot extends SlotItem {
  left: number;
  center: number;
  right: number;
}

/** The fields of a drag that the strip's rendering reads. */
export interface DragSession {
  tabId: string;
  fromIndex: number;
  insertIndex: number;
  width: number;
  offsetX: number;
  ghostY: number;
  frozenWidths: number[];
  pointerX: number;
  /** From the first display frame after the start on, tabs and placeholder slide into place. */
  animate: boolean;
}

export interface DragStripLayout {
  tabs: { id: string; left: number; width: number }[];
  placeholder: { left: number; width: number } | null;
  stripWidth: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The width that the tabs may share: the container less the new-tab button and the drag area. */
export function availableStripWidth(containerWidth: number): number {
  return Math.max(0, containerWidth - NEW_TAB_ROOM - DRAG_AREA_ROOM);
}

export function computeTabStripLayout(tabs: readonly Pick<TabInfo, "active">[], available: number): TabStripLayout {
  const n = tabs.length;
  if (n === 0) return { ...EMPTY_LAYOUT, widths: [] };

  const mins = tabs.map((t) => (t.active ? TAB_MIN_ACTIVE_WIDTH : TAB_MIN_WIDTH));
  const overlaps = TAB_OVERLAP * (n - 1);
  const minTotal = mins.reduce((a, b) => a + b, 0) - overlaps;
  const activeTotal = TAB_MIN_ACTIVE_WIDTH * n - overlaps;
  const maxTotal = TAB_MAX_WIDTH * n - overlaps;

  const scrollable = available < minTotal;
  let domain: LayoutDomain;
  let t: number;
  let widths: number[];
  if (available < activeTotal) {
    domain = "active-priority";
    t = activeTotal === minTotal ? 1 : clamp((available - minTotal) / (activeTotal - minTotal), 0, 1);
    widths = mins.map((m) => Math.floor(m + (TAB_MIN_ACTIVE_WIDTH - m) * t));
  } else {
    domain = "equal";
    t = maxTotal === activeTotal ? 1 : clamp((available - activeTotal) / (maxTotal - activeTotal), 0, 1);
    const w = Math.floor(TAB_MIN_ACTIVE_WIDTH + (TAB_MAX_WIDTH - TAB_MIN_ACTIVE_WIDTH) * t);
    widths = mins.map(() => w);
  }

  // Rounding down leaves a few pixels; one pass hands them out so the row fills the width.
  let leftover = available - (widths.reduce((a, b) => a + b, 0) - overlaps);
  if (leftover > 0 && t > 0 && t < 1) {
    for (let i = 0; i < n && leftover > 0; i++) {
      if (domain === "active-priority" && mins[i] !== TAB_MIN_WIDTH) continue;
      widths[i] += 1;
      leftover -= 1;
    }
  }

  const totalWidth = widths.reduce((a, b) => a + b, 0) - overlaps;
  return { widths, scrollable, domain, totalWidth };
}

export function tabDisplayMode(width: number): TabDisplayMode {
  if (width < TAB_MIN_ACTIVE_WIDTH) return "icon-only";
  if (width < TAB_COMPACT_BELOW) return "compact";
  return "normal";
}

export function packSlots(items: readonly SlotItem[]): Slot[] {
  let left = 0;
  return items.map((item) => {
    const slot: Slot = { ...item, left, center: left + item.width / 2, right: left + item.width };
    left += item.width - SLOT_OVERLAP;
    return slot;
  });
}

/**
 * The scroll offset that shows tab `index` whole in a view `viewWidth` wide, from the slots the
 * layout gives the tabs rather than from boxes that may be in the middle of a width animation:
 * the offset as it is when the tab is in view already, and the tab's left edge when it is wider
 * than the view.
 */
export function scrollToShow(widths: readonly number[], index: number, scrollLeft: number, viewWidth: number): number {
  const slot = packSlots(widths.map((width) => ({ width, kind: "tab" })))[index];
  return slot ? clamp(scrollLeft, slot.right - viewWidth, slot.left) : scrollLeft;
}

/** What the insertion point of a dragged tab is computed from. */
export interface InsertProbe {
  /** The pointer's x on screen. */
  x: number;
  /** The pointer's x less the dragged tab's left edge, as the drag image keeps it. */
  offsetX: number;
  /** The tab ids in strip order at the press, the dragged one among them. */
  tabIds: readonly string[];
  /** The dragged tab. */
  tabId: string;
  /** Where the placeholder stands now among the other tabs. */
  insertIndex: number;
  /** The widths frozen at the press; a missing one counts as 0. */
  widthsById: ReadonlyMap<string, number>;
  /** The viewport's left edge on screen and its scroll offset. */
  viewportLeft: number;
  scrollLeft: number;
}

export function computeInsertIndex({
  x,
  offsetX,
  tabIds,
  tabId,
  insertIndex: current,
  widthsById,
  viewportLeft,
  scrollLeft,
}: InsertProbe): number {
  const others = tabIds.filter((id) => id !== tabId);
  const m = tabIds.length - 1;
  if (m <= 0) return 0;
  const slots = packSlots(others.map((id) => ({ width: widthsById.get(id) ?? 0, kind: "tab" as const, id })));
  const probe = x - offsetX + PROBE_OFFSET;
  const screen = (v: number) => viewportLeft + v - scrollLeft;

  let raw = slots.findIndex((s) => probe < screen(s.center));
  if (raw < 0) raw = slots.length && probe < screen(slots[slots.length - 1].right) ? m - 1 : m;
  if (Math.abs(raw - current) > 1) return clamp(raw, 0, m);

  // Within one step of where the placeholder stands: move only past a band around the centre,
  // so the placeholder does not flicker while the pointer hovers on a boundary.
  const band = DRAG.insertDeadZonePx / 2;
  let next = current;
  if (current < m && current < slots.length && probe >= screen(slots[current].center) + band) next = current + 1;
  else if (current > 0 && current - 1 < slots.length && probe <= screen(slots[current - 1].center) - band)
    next = current - 1;
  return clamp(next, 0, m);
}

export function edgeScrollStep(x: number, left: number, right: number): number {
  const { edgeScrollZonePx: zone, edgeScrollBasePx: base, edgeScrollMaxPx: max } = DRAG;
  if (x < left + zone) return -Math.round(base + (max - base) * ((left + zone - x) / zone));
  if (x > right - zone) return Math.round(base + (max - base) * ((x - (right - zone)) / zone));
  return 0;
}

// The insert index already counts among the other tabs, so it is the final position as it stands.
export function dropTargetIndex(insertIndex: number, count: number): number {
  return count <= 1 ? 0 : clamp(insertIndex, 0, count - 1);
}

export function dragStripLayout(
  tabs: readonly Pick<TabInfo, "id">[],
  drag: Pick<DragSession, "tabId" | "insertIndex" | "width" | "frozenWidths">,
): DragStripLayout {
  const widthOf = new Map<string, number>();
  tabs.forEach((t, i) => widthOf.set(t.id, drag.frozenWidths[i] ?? drag.width));
  const others = tabs.filter((t) => t.id !== drag.tabId);

  const items: SlotItem[] = [];
  for (let w = 0; w <= others.length; w++) {
    if (w === drag.insertIndex) items.push({ width: drag.width, kind: "placeholder" });
    if (w < others.length) items.push({ width: widthOf.get(others[w].id)!, kind: "tab", id: others[w].id });
  }
  const slots = packSlots(items);
  const last = slots[slots.length - 1];
  const ph = slots.find((s) => s.kind === "placeholder");
  return {
    tabs: slots.filter((s) => s.kind === "tab").map((s) => ({ id: s.id!, left: s.left, width: s.width })),
    placeholder: ph ? { left: ph.left, width: ph.width } : null,
    stripWidth: last ? last.right : 0,
  };
}
