// Keeps the tab widths in step with the tab list and the strip's size, keeps the active tab in
// view, and turns a vertical wheel into sideways scrolling while the strip overflows.

import { useEffect, useEffectEvent, useLayoutEffect, useMemo, useRef, useState } from "react";
import { availableStripWidth, computeTabStripLayout, EMPTY_LAYOUT, scrollToShow } from "./tabStripLayout";
import type { TabInfo } from "./types";

export function useTabStripLayout(tabs: readonly TabInfo[]) {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [available, setAvailable] = useState(-1);

  // Computed in the same render as the list, so a new tab gets its width at once instead of
  // first appearing at the standard width and shrinking.
  const layout = useMemo(
    () => (available < 0 ? EMPTY_LAYOUT : computeTabStripLayout(tabs, available)),
    [tabs, available],
  );

  useLayoutEffect(() => {
    const container = containerRef.current!;
    // The box's own width, rounded down: clientWidth rounds to the nearest pixel, and a row
    // half a pixel wider than the viewport clips the last tab and scrolls by one pixel.
    const measure = () => setAvailable(availableStripWidth(Math.floor(container.getBoundingClientRect().width)));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    return () => observer.disconnect();
  }, []);

  // Only a change of what decides the active tab's slot brings it into view: a title or a
  // loading state that changes elsewhere must not undo the user's own scrolling.
  const index = tabs.findIndex((t) => t.active);
  const activeId = tabs[index]?.id;
  const widthsKey = layout.widths.join();
  const bringActiveIntoView = useEffectEvent(() => {
    const viewport = scrollRef.current;
    if (!viewport || index < 0) return;
    const left = scrollToShow(layout.widths, index, viewport.scrollLeft, available);
    if (left !== viewport.scrollLeft)
      viewport.scrollTo?.({ left, behavior: layout.scrollable ? "smooth" : "instant" });
  });
  useEffect(() => bringActiveIntoView(), [activeId, widthsKey, layout.scrollable, tabs.length, available]);

  const onWheel = useEffectEvent((e: WheelEvent) => {
    if (!layout.scrollable || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
    e.preventDefault();
    scrollRef.current!.scrollLeft += e.deltaY;
  });
  useEffect(() => {
    const viewport = scrollRef.current!;
    const listener = (e: WheelEvent) => onWheel(e);
    viewport.addEventListener("wheel", listener, { passive: false });
    return () => viewport.removeEventListener("wheel", listener);
  }, []);

  return { containerRef, scrollRef, layout };
}
