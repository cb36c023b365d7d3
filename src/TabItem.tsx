// One tab of the strip, and the copy of it that follows the pointer during a drag.

import { memo, type CSSProperties, type KeyboardEvent, type MouseEvent, type Ref } from "react";
import { TabCloseIcon } from "./icons";
import { tabDisplayMode } from "./tabStripLayout";
import type { TabInfo } from "./types";

/** The classes of a tab and of its copy: state, then the display mode of its width. */
function tabClass(base: string, tab: TabInfo, width: number | undefined): string {
  const mode = width === undefined ? "normal" : tabDisplayMode(width);
  return `${base} ${tab.active ? "active" : "inactive"}${mode === "normal" ? "" : ` tab-item--${mode}`}`;
}

/** What a tab shows: the spinner or the favicon, the title, and the close button or its picture. */
function TabBody({ tab, onClose }: { tab: TabInfo; onClose?: (e: MouseEvent) => void }) {
  return (
    <span className="tab-body">
      {tab.loading ? (
        <span className="tab-spinner" aria-hidden="true" />
      ) : (
        <span className="tab-favicon" aria-hidden="true" />
      )}
      <span className="tab-title">{tab.title}</span>
      {onClose ? (
        <button type="button" className="tab-close no-drag" aria-label="Fechar aba" onClick={onClose}>
          <TabCloseIcon />
        </button>
      ) : (
        <span className="tab-close tab-close--ghost" aria-hidden="true">
          <TabCloseIcon />
        </span>
      )}
    </span>
  );
}

export interface TabItemProps {
  tab: TabInfo;
  /** The layout's width for this tab, if it has one yet. */
  width?: number;
  /** Absolute placement while another tab is being dragged. */
  left?: number;
  onSelect(id: string): void;
  onClose(id: string): void;
}

export const TabItem = memo(function TabItem({ tab, width, left, onSelect, onClose }: TabItemProps) {
  const style: CSSProperties = {};
  if (width !== undefined) style.width = `${width}px`;
  if (left !== undefined) {
    style.position = "absolute";
    style.left = `${left}px`;
    style.margin = 0;
    style.zIndex = tab.active ? 4 : 1;
  }
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    onSelect(tab.id);
  };
  const onCloseClick = (e: MouseEvent) => {
    e.stopPropagation();
    onClose(tab.id);
  };
  return (
    <div
      role="tab"
      tabIndex={0}
      aria-selected={tab.active}
      data-tab-id={tab.id}
      draggable={false}
      title={tab.title}
      className={tabClass("tab-item no-drag", tab, width)}
      style={style}
      onClick={() => onSelect(tab.id)}
      onKeyDown={onKeyDown}
    >
      <TabBody tab={tab} onClose={onCloseClick} />
    </div>
  );
});

export interface TabGhostProps {
  tab: TabInfo;
  width: number;
  transform: string;
  ref: Ref<HTMLDivElement>;
}

export function TabGhost({ tab, width, transform, ref }: TabGhostProps) {
  return (
    <div ref={ref} className="tab-drag-ghost" aria-hidden="true" style={{ width: `${width}px`, transform }}>
      <div className={tabClass("tab-item ghost", tab, width)} style={{ width: `${width}px` }}>
        <TabBody tab={tab} />
      </div>
    </div>
  );
}
