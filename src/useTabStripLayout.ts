// Keeps the tab widths in step with the tab list and the strip's size, keeps the active tab in
// view, and turns a vertical wheel into sideways scrolling while the strip overflows.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { availableStripWidth, computeTabStripLayout, EMPTY_LAYOUT, type TabStripLayout } from "./tabStripLayout";
import type { TabInfo } from "./types";

export function useTabStripLayout(tabs: readonly TabInfo[]) {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const tabEls = useRef(new Map<string, HTMLElement>());
  const [layout, setLayout] = useState<TabStripLayout>(EMPTY_LAYOUT);
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const scrollableRef = useRef(layout.scrollable);
  scrollableRef.current = layout.scrollable;

  const setTabRef = useCallback((id: string, el: HTMLElement | null) => {
    if (el) tabEls.current.set(id, el);
    else tabEls.current.delete(id);
  }, []);

  const recompute = useCallback(() => {
    const container = containerRef.current;
    if (!container) return;
    setLayout(computeTabStripLayout(tabsRef.current, availableStripWidth(container.clientWidth)));
  }, []);

  useLayoutEffect(recompute, [tabs, recompute]);

  useEffect(() => {
    const container = containerRef.current;
    if (!container || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => recompute());
    observer.observe(container);
    return () => observer.disconnect();
  }, [recompute]);

  const activeId = tabs.find((t) => t.active)?.id;
  useEffect(() => {
    const viewport = scrollRef.current;
    const el = activeId ? tabEls.current.get(activeId) : undefined;
    if (!viewport || !el) return;
    const tab = el.getBoundingClientRect();
    const view = viewport.getBoundingClientRect();
    const delta = tab.left < view.left ? tab.left - view.left : tab.right > view.right ? tab.right - view.right : 0;
    if (delta !== 0 && typeof viewport.scrollBy === "function")
      viewport.scrollBy({ left: delta, behavior: layout.scrollable ? "smooth" : "instant" });
  }, [activeId, layout.widths, layout.scrollable, tabs.length]);

  useEffect(() => {
    const viewport = scrollRef.current;
    if (!viewport) return;
    const onWheel = (e: WheelEvent) => {
      if (!scrollableRef.current || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      e.preventDefault();
      viewport.scrollLeft += e.deltaY;
    };
    viewport.addEventListener("wheel", onWheel, { passive: false });
    return () => viewport.removeEventListener("wheel", onWheel);
  }, []);

  return { containerRef, scrollRef, setTabRef, layout };
}
