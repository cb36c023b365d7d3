// The first row's tab area: the scrolling strip of tabs, the new-tab button and the empty area
// that moves the window.

import { useCallback } from "react";
import { createPortal } from "react-dom";
import { PlusIcon } from "./icons";
import { ghostTransform } from "./tabDragController";
import { TabGhost, TabItem } from "./TabItem";
import { dragStripLayout } from "./tabStripLayout";
import type { TabInfo } from "./types";
import { useTabDrag } from "./useTabDrag";
import { useTabStripLayout } from "./useTabStripLayout";

export interface TabStripProps {
  tabs: TabInfo[];
  onActivate(id: string): void;
  onClose(id: string): void;
  onNewTab(): void;
  onMove(tabId: string, newIndex: number): void;
}

export function TabStrip({ tabs, onActivate, onClose, onNewTab, onMove }: TabStripProps) {
  const { containerRef, scrollRef, layout } = useTabStripLayout(tabs);
  const { session, draggedTab, consumeClick, ghostRef } = useTabDrag({
    tabs,
    widths: layout.widths,
    viewportRef: scrollRef,
    onMove,
  });

  const select = useCallback(
    (id: string) => {
      if (!consumeClick()) onActivate(id);
    },
    [consumeClick, onActivate],
  );

  const drag = session ? dragStripLayout(tabs, session) : null;
  // One entry per tab once the strip has been measured, none before: a tab drawn before it has
  // a width would first show at the standard width and then shrink.
  const rows: { id: string; width: number; left?: number }[] = drag
    ? drag.tabs
    : layout.widths.map((width, i) => ({ ...tabs[i], width }));
  const byId = new Map(tabs.map((t) => [t.id, t]));

  const viewportClass = `tab-strip-viewport${layout.scrollable ? " is-scrollable" : ""}${drag ? " is-dragging" : ""}`;

  return (
    <div className="tab-strip-container" ref={containerRef}>
      <div className={viewportClass} ref={scrollRef}>
        <div
          // Tabs take their drag positions without a slide; only later moves animate.
          className={drag ? `tab-strip is-dragging${session!.animate ? " is-drag-anim-ready" : ""}` : "tab-strip"}
          role="tablist"
          style={drag ? { width: `${drag.stripWidth}px`, position: "relative" } : undefined}
        >
          {rows.map(({ id, left, width }) => (
            <TabItem
              key={id}
              tab={byId.get(id)!}
              width={width}
              left={left}
              onSelect={select}
              onClose={onClose}
            />
          ))}
          {drag?.placeholder && (
            <div
              className="tab-insert-placeholder"
              aria-hidden="true"
              style={{ position: "absolute", left: `${drag.placeholder.left}px`, width: `${drag.placeholder.width}px` }}
            />
          )}
        </div>
      </div>
      <button type="button" className="new-tab-btn no-drag" aria-label="Nova aba" onClick={onNewTab}>
        <PlusIcon />
      </button>
      <div className="tab-strip-drag" data-drag-region="true" />
      {session &&
        draggedTab &&
        createPortal(
          <TabGhost
            ref={ghostRef}
            tab={draggedTab}
            width={session.width}
            transform={ghostTransform(session, session.pointerX)}
          />,
          document.body,
        )}
    </div>
  );
}
