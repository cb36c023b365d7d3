// Binds the tab drag controller to the page: pointer events of the strip and the window, the
// frame loop, pointer capture, the drag image's transform and the body's drag state.

import { useEffect, useEffectEvent, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import { createTabDragController, type TabDrag } from "./tabDragController";
import type { TabInfo } from "./types";

export interface TabDragOptions {
  tabs: readonly TabInfo[];
  /** The layout's widths, frozen at each press. */
  widths: readonly number[];
  viewportRef: RefObject<HTMLElement | null>;
  onMove(tabId: string, newIndex: number): void;
}

const cancelEvent = (e: Event) => e.preventDefault();

export function useTabDrag({ tabs, widths, viewportRef, onMove }: TabDragOptions) {
  const [drag] = useState(createTabDragController);
  const [session, setSession] = useState<TabDrag | null>(null);
  const ghostRef = useRef<HTMLDivElement | null>(null);
  // The pressed tab's element, which holds the pointer until the release.
  const pressed = useRef<{ el: HTMLElement; pointerId: number } | null>(null);
  const refocus = useRef<string | null>(null);

  // The listeners live as long as the strip and take the list, the widths and the move action
  // as they are at each event, so a tab event during a drag neither stops nor freezes it.
  const onPointerDown = useEffectEvent((e: PointerEvent) => {
    const target = e.target as Element;
    const el = target.closest<HTMLElement>(".tab-item");
    const tabId = target.closest(".tab-close") ? undefined : el?.dataset.tabId;
    if (!el || !drag.down(e, { tabId, tabIds: tabs.map((t) => t.id), widths })) return;
    pressed.current = { el, pointerId: e.pointerId };
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; the window listeners still see it.
    }
  });

  const onPointerUp = useEffectEvent(() => {
    const p = pressed.current;
    if (!p) return;
    pressed.current = null;
    try {
      if (p.el.hasPointerCapture?.(p.pointerId)) p.el.releasePointerCapture(p.pointerId);
    } catch {
      // The element may have left the document with its capture.
    }
    const done = drag.up(tabs.length);
    if (done) {
      if (done.newIndex !== undefined) onMove(done.tabId, done.newIndex);
      // The dragged tab was out of the strip, so no click on a tab may follow this release;
      // the flag must not outlive it and swallow the next Enter or click instead.
      setTimeout(drag.consumeClick);
      refocus.current = done.tabId;
    }
    setSession(null);
  });

  useEffect(() => {
    const onPointerMove = (e: PointerEvent) => {
      if (drag.session()) e.preventDefault();
      const started = drag.move(e, () => pressed.current!.el.getBoundingClientRect());
      // The drag image must exist before the first frame writes its transform.
      if (started) flushSync(() => setSession(started));
    };
    const forgetRefocus = () => (refocus.current = null);

    const listeners = new AbortController();
    const { signal } = listeners;
    viewportRef.current!.addEventListener("pointerdown", onPointerDown, { signal });
    window.addEventListener("pointermove", onPointerMove, { passive: false, signal });
    window.addEventListener("pointerup", onPointerUp, { signal });
    window.addEventListener("pointercancel", onPointerUp, { signal });
    window.addEventListener("pointerdown", forgetRefocus, { capture: true, signal });
    window.addEventListener("blur", forgetRefocus, { signal });
    return () => listeners.abort();
  }, [drag, viewportRef]);

  // While a drag runs: the frame loop, the grabbing cursor everywhere, and no text selected or
  // dragged. The drop, like the strip's end, takes them all away.
  const dragging = session !== null;
  useLayoutEffect(() => {
    if (!dragging) return;
    const viewport = viewportRef.current!;
    let frame = requestAnimationFrame(function tick() {
      frame = requestAnimationFrame(tick);
      const next = drag.frame(viewport.getBoundingClientRect(), viewport);
      if (ghostRef.current) ghostRef.current.style.transform = drag.ghost();
      if (next) setSession(next);
    });
    document.body.classList.add("tab-drag-active");
    const selection = new AbortController();
    const { signal } = selection;
    document.addEventListener("selectstart", cancelEvent, { capture: true, signal });
    document.addEventListener("dragstart", cancelEvent, { capture: true, signal });
    return () => {
      cancelAnimationFrame(frame);
      selection.abort();
      document.body.classList.remove("tab-drag-active");
    };
  }, [dragging, drag, viewportRef]);

  // The dragged tab's element left the document with the focus when the drag began, and a new
  // order moves it again; until the next press, or until the keyboard goes to another view of
  // the window, the focus goes back to it whenever it fell.
  useLayoutEffect(() => {
    const id = refocus.current;
    if (id && document.activeElement === document.body)
      viewportRef.current?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(id)}"]`)?.focus({ preventScroll: true });
  });

  const draggedTab = session ? tabs.find((t) => t.id === session.tabId) : undefined;
  return { session, draggedTab, consumeClick: drag.consumeClick, ghostRef };
}
