// Drag-to-reorder for the tab strip. A press only arms the drag; it starts once the pointer has
// moved far enough, then a frame loop scrolls the strip near its ends, moves the drag image and
// places the gap. The geometry uses the ids and widths frozen at the press, never the animated
// positions on screen, so the insertion point does not depend on transitions in flight.

import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";
import { flushSync } from "react-dom";
import { computeInsertIndex, DRAG, dropTargetIndex, edgeScrollStep, type DragSession } from "./tabStripLayout";
import type { TabInfo } from "./types";

interface PressRecord {
  tabId: string;
  fromIndex: number;
  x: number;
  y: number;
  offsetX: number;
  width: number;
  ghostY: number;
  pointerId: number;
  captureEl: HTMLElement;
  frozenWidths: number[];
  widthsById: Map<string, number>;
  tabIds: string[];
}

const cancelEvent = (e: Event) => e.preventDefault();

export function useTabDrag(
  tabs: readonly TabInfo[],
  viewportRef: RefObject<HTMLElement | null>,
  widths: readonly number[],
  ghostRef: RefObject<HTMLElement | null>,
  onMove: (tabId: string, newIndex: number) => void,
) {
  const [session, setSession] = useState<DragSession | null>(null);
  const press = useRef<PressRecord | null>(null);
  const dragging = useRef(false);
  const swallowClick = useRef(false);
  const insertIndex = useRef(0);
  const last = useRef({ x: 0, y: 0 });
  const frame = useRef<number | null>(null);
  const refocus = useRef<string | null>(null);

  // The window listeners live as long as the strip and read the latest list and move action
  // from here, so a tab event during a drag neither stops nor freezes the drag.
  const latest = useRef({ tabs, widths, onMove });
  latest.current = { tabs, widths, onMove };

  const onTabPointerDown = useCallback((e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0 || (e.target as Element).closest?.(".tab-close")) return;
    const el = e.currentTarget.closest<HTMLElement>(".tab-item");
    const tabId = el?.dataset.tabId;
    const list = latest.current.tabs;
    const fromIndex = list.findIndex((t) => t.id === tabId);
    if (!el || !tabId || fromIndex < 0) return;

    const rect = el.getBoundingClientRect();
    const frozenWidths = [...latest.current.widths];
    const tabIds = list.map((t) => t.id);
    press.current = {
      tabId,
      fromIndex,
      x: e.clientX,
      y: e.clientY,
      offsetX: e.clientX - rect.left,
      width: rect.width,
      ghostY: rect.top,
      pointerId: e.pointerId,
      captureEl: el,
      frozenWidths,
      widthsById: new Map(tabIds.map((id, i) => [id, frozenWidths[i] ?? 0])),
      tabIds,
    };
    dragging.current = false;
    swallowClick.current = false;
    insertIndex.current = fromIndex;
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; the window listeners still see it.
    }
  }, []);

  const consumeClick = useCallback(() => {
    if (!swallowClick.current) return false;
    swallowClick.current = false;
    return true;
  }, []);

  useEffect(() => {
    // The document listeners that keep text from being selected or dragged while a tab is.
    let selection: AbortController | undefined;
    const stopLoop = () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };

    const tick = () => {
      frame.current = requestAnimationFrame(tick);
      const p = press.current;
      const viewport = viewportRef.current;
      if (!p || !viewport || !dragging.current) return;
      const box = viewport.getBoundingClientRect();
      const step = edgeScrollStep(last.current.x, box.left, box.right);
      if (step !== 0) viewport.scrollLeft += step;
      const ghost = ghostRef.current;
      if (ghost) ghost.style.transform = `translate3d(${last.current.x - p.offsetX}px, ${p.ghostY}px, 0)`;
      const k = computeInsertIndex(
        last.current.x,
        p.offsetX,
        p.tabIds,
        p.tabId,
        insertIndex.current,
        p.widthsById,
        box.left,
        viewport.scrollLeft,
      );
      if (k !== insertIndex.current) {
        insertIndex.current = k;
        setSession((s) => (s ? { ...s, insertIndex: k } : s));
      }
    };

    const startDrag = (p: PressRecord, x: number) => {
      dragging.current = true;
      swallowClick.current = true;
      insertIndex.current = p.fromIndex;
      const rect = p.captureEl.getBoundingClientRect();
      p.offsetX = x - rect.left;
      p.width = rect.width;
      p.ghostY = rect.top;
      document.body.classList.add("tab-drag-active");
      const signal = (selection = new AbortController()).signal;
      document.addEventListener("selectstart", cancelEvent, { capture: true, signal });
      document.addEventListener("dragstart", cancelEvent, { capture: true, signal });
      const record: DragSession = {
        tabId: p.tabId,
        fromIndex: p.fromIndex,
        insertIndex: p.fromIndex,
        width: p.width,
        offsetX: p.offsetX,
        ghostY: p.ghostY,
        frozenWidths: p.frozenWidths,
        pointerX: x,
      };
      // The drag image must exist before the first frame writes its transform.
      flushSync(() => setSession(record));
      const ghost = ghostRef.current;
      if (ghost) ghost.style.transform = `translate3d(${x - p.offsetX}px, ${p.ghostY}px, 0)`;
      stopLoop();
      frame.current = requestAnimationFrame(tick);
    };

    const onPointerMove = (e: PointerEvent) => {
      const p = press.current;
      if (!p) return;
      if (dragging.current) e.preventDefault();
      last.current = { x: e.clientX, y: e.clientY };
      if (dragging.current) return;
      const t = DRAG.startThresholdPx;
      if (Math.abs(e.clientX - p.x) < t && Math.abs(e.clientY - p.y) < t) return;
      startDrag(p, e.clientX);
    };

    const endDrag = () => {
      stopLoop();
      selection?.abort();
      document.body.classList.remove("tab-drag-active");
      const ghost = ghostRef.current;
      if (ghost) ghost.style.transform = "";
    };

    const onPointerUp = () => {
      const p = press.current;
      if (!p) return;
      try {
        if (p.captureEl.hasPointerCapture?.(p.pointerId)) p.captureEl.releasePointerCapture(p.pointerId);
      } catch {
        // The element may have left the document with its capture.
      }
      endDrag();
      if (dragging.current) {
        const newIndex = dropTargetIndex(insertIndex.current, p.fromIndex, latest.current.tabs.length);
        if (newIndex !== p.fromIndex) latest.current.onMove(p.tabId, newIndex);
        // The dragged tab was out of the strip, so no click on a tab may follow this release;
        // the flag must not outlive it and swallow the next Enter or click instead.
        setTimeout(() => (swallowClick.current = false));
        refocus.current = p.tabId;
      }
      press.current = null;
      dragging.current = false;
      setSession(null);
    };

    const listeners = new AbortController();
    const { signal } = listeners;
    window.addEventListener("pointermove", onPointerMove, { passive: false, signal });
    window.addEventListener("pointerup", onPointerUp, { signal });
    window.addEventListener("pointercancel", onPointerUp, { signal });
    const forgetRefocus = () => (refocus.current = null);
    window.addEventListener("pointerdown", forgetRefocus, { capture: true, signal });
    window.addEventListener("blur", forgetRefocus, { signal });
    return () => {
      listeners.abort();
      endDrag();
    };
  }, [viewportRef, ghostRef]);

  // The dragged tab's element left the document with the focus when the drag began, and a new
  // order moves it again; until the next press, or until the keyboard goes to another view of
  // the window, the focus goes back to it whenever it fell.
  useLayoutEffect(() => {
    const id = refocus.current;
    if (id && document.activeElement === document.body)
      viewportRef.current?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(id)}"]`)?.focus({ preventScroll: true });
  });

  const draggedTab = session ? tabs.find((t) => t.id === session.tabId) : undefined;
  return { session, draggedTab, onTabPointerDown, consumeClick, isDragging: session !== null };
}
