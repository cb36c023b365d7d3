// One tab of the strip, and the copy of it that follows the pointer during a drag.

import { forwardRef, memo, type CSSProperties, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import { TabCloseIcon } from "./icons";
import { tabDisplayMode } from "./tabStripLayout";
import type { TabInfo } from "./types";

function modeClass(width: number | undefined): string {
  const mode = width === undefined ? "normal" : tabDisplayMode(width);
  return mode === "normal" ? "" : ` tab-item--${mode}`;
}

const stateClass = (tab: TabInfo) => (tab.active ? " active" : " inactive");

const TabLead = ({ loading }: { loading: boolean }) =>
  loading ? <span className="tab-spinner" aria-hidden="true" /> : <span className="tab-favicon" aria-hidden="true" />;

export interface TabItemProps {
  tab: TabInfo;
  /** The layout's width for this tab, if it has one yet. */
  width?: number;
  /** Absolute placement while another tab is being dragged. */
  left?: number;
  onSelect(id: string): void;
  onClose(id: string): void;
  onPointerDown(e: PointerEvent<HTMLElement>): void;
}

export const TabItem = memo(function TabItem({ tab, width, left, onSelect, onClose, onPointerDown }: TabItemProps) {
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
      className={`tab-item no-drag${stateClass(tab)}${modeClass(width)}`}
      style={style}
      onClick={() => onSelect(tab.id)}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
    >
      <span className="tab-body">
        <TabLead loading={tab.loading} />
        <span className="tab-title">{tab.title}</span>
        <button type="button" className="tab-close no-drag" aria-label="Fechar aba" onClick={onCloseClick}>
          <TabCloseIcon />
        </button>
      </span>
    </div>
  );
});

export const TabGhost = forwardRef<HTMLDivElement, { tab: TabInfo; width: number; transform: string }>(
  function TabGhost({ tab, width, transform }, ref) {
    return (
      <div ref={ref} className="tab-drag-ghost" aria-hidden="true" style={{ width: `${width}px`, transform }}>
        <div className={`tab-item ghost${stateClass(tab)}${modeClass(width)}`} style={{ width: `${width}px` }}>
          <span className="tab-body">
            <TabLead loading={tab.loading} />
            <span className="tab-title">{tab.title}</span>
            <span className="tab-close tab-close--ghost" aria-hidden="true">
              <TabCloseIcon />
            </span>
          </span>
        </div>
      </div>
    );
  },
);
