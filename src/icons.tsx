// Inline icons in the current text colour.

import type { ReactNode } from "react";

function Icon({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} fill="none" aria-hidden="true">
      {children}
    </svg>
  );
}

const line = { stroke: "currentColor", strokeLinecap: "round", strokeLinejoin: "round" } as const;

export const BackIcon = () => (
  <Icon size={16}>
    <path d="M10.5 3.5L5.5 8l5 4.5" strokeWidth={1.5} {...line} />
  </Icon>
);

export const ForwardIcon = () => (
  <Icon size={16}>
    <path d="M5.5 3.5L10.5 8l-5 4.5" strokeWidth={1.5} {...line} />
  </Icon>
);

export const ReloadIcon = () => (
  <Icon size={16}>
    <path d="M13 8a5 5 0 1 1-1.46-3.54" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" />
    <path d="M13 3v3.5H9.5" strokeWidth={1.5} {...line} />
  </Icon>
);

export const StopIcon = () => (
  <Icon size={16}>
    <rect x={4.5} y={4.5} width={7} height={7} rx={0.5} fill="currentColor" />
  </Icon>
);

export const HomeIcon = () => (
  <Icon size={16}>
    <path
      d="M3 7.5 8 3.5l5 4v5.5a.5.5 0 0 1-.5.5H10v-3.5H6V13H3.5a.5.5 0 0 1-.5-.5V7.5z"
      stroke="currentColor"
      strokeWidth={1.3}
      strokeLinejoin="round"
    />
  </Icon>
);

export const PlusIcon = () => (
  <Icon size={16}>
    <path d="M8 3.5v9M3.5 8h9" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" />
  </Icon>
);

export const TabCloseIcon = () => (
  <Icon size={12}>
    <path d="M2.5 2.5l7 7M9.5 2.5l-7 7" stroke="currentColor" strokeWidth={1.4} strokeLinecap="round" />
  </Icon>
);

export const MinimizeIcon = () => (
  <Icon size={10}>
    <rect x={1} y={4.5} width={8} height={1} fill="currentColor" />
  </Icon>
);

export const MaximizeIcon = () => (
  <Icon size={10}>
    <rect x={1.5} y={1.5} width={7} height={7} stroke="currentColor" strokeWidth={1} />
  </Icon>
);

export const WindowCloseIcon = () => (
  <Icon size={10}>
    <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" strokeWidth={1.2} strokeLinecap="round" />
  </Icon>
);
