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
  ghostRef: RefObject<HTMLElement | null>;
  onMove(tabId: string, newIndex: number): void;
}

const cancelEvent = (e: Event) => e.preventDefault();

export function useTabDrag({ tabs, widths, viewportRef, ghostRef, onMove }: TabDragOptions) {
  const [drag] = useState(createTabDragController);
  const [session, setSession] = useState<TabDrag | null>(null);
  const refocus = useRef<string | null>(null);

  // The listeners live as long as the strip and take the list, the widths and the move action
  // as they are at each event, so a tab event during a drag neither stops nor freezes it.
  const arm = useEffectEvent((e: PointerEvent) => {
    const target = e.target as Element;
    const el = target.closest<HTMLElement>(".tab-item");
    const tabId = target.closest(".tab-close") ? undefined : el?.dataset.tabId;
    if (el && drag.down(e, { tabId, tabIds: tabs.map((t) => t.id), widths })) return el;
  });
  const drop = useEffectEvent(() => {
    const done = drag.up(tabs.length);
    if (done?.newIndex !== undefined) onMove(done.tabId, done.newIndex);
    return done;
  });

  useEffect(() => {
    const viewport = viewportRef.current!;
    let captured: { el: HTMLElement; pointerId: number } | null = null;
    let frame: number | null = null;
    // The document listeners that keep text from being selected or dragged while a tab is.
    let selection: AbortController | undefined;

    const placeGhost = () => {
      if (ghostRef.current) ghostRef.current.style.transform = drag.ghost();
    };
    const tick = () => {
      frame = requestAnimationFrame(tick);
      const next = drag.frame(viewport.getBoundingClientRect(), viewport);
      placeGhost();
      if (next) setSession(next);
    };

    const onPointerDown = (e: PointerEvent) => {
      const el = arm(e);
      if (!el) return;
      captured = { el, pointerId: e.pointerId };
      try {
        el.setPointerCapture(e.pointerId);
      } catch {
        // A pointer that is already gone cannot be captured; the window listeners still see it.
      }
    };

    const onPointerMove = (e: PointerEvent) => {
      if (drag.session()) e.preventDefault();
      const started = drag.move(e, () => captured!.el.getBoundingClientRect());
      if (!started) return;
      document.body.classList.add("tab-drag-active");
      const signal = (selection = new AbortController()).signal;
      document.addEventListener("selectstart", cancelEvent, { capture: true, signal });
      document.addEventListener("dragstart", cancelEvent, { capture: true, signal });
      // The drag image must exist before the first frame writes its transform.
      flushSync(() => setSession(started));
      placeGhost();
      frame = requestAnimationFrame(tick);
    };

    const endDrag = () => {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      selection?.abort();
      document.body.classList.remove("tab-drag-active");
      if (ghostRef.current) ghostRef.current.style.transform = "";
    };

    const onPointerUp = () => {
      const c = captured;
      if (!c) return;
      captured = null;
      try {
        if (c.el.hasPointerCapture?.(c.pointerId)) c.el.releasePointerCapture(c.pointerId);
      } catch {
        // The element may have left the document with its capture.
      }
      endDrag();
      const done = drop();
      if (done) {
        // The dragged tab was out of the strip, so no click on a tab may follow this release;
        // the flag must not outlive it and swallow the next Enter or click instead.
        setTimeout(drag.consumeClick);
        refocus.current = done.tabId;
      }
      setSession(null);
    };

    const listeners = new AbortController();
    const { signal } = listeners;
    viewport.addEventListener("pointerdown", onPointerDown, { signal });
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
  }, [drag, viewportRef, ghostRef]);

  // The dragged tab's element left the document with the focus when the drag began, and a new
  // order moves it again; until the next press, or until the keyboard goes to another view of
  // the window, the focus goes back to it whenever it fell.
  useLayoutEffect(() => {
    const id = refocus.current;
    if (id && document.activeElement === document.body)
      viewportRef.current?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(id)}"]`)?.focus({ preventScroll: true });
  });

  const draggedTab = session ? tabs.find((t) => t.id === session.tabId) : undefined;
  return { session, draggedTab, consumeClick: drag.consumeClick };
}
