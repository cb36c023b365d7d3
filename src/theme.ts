// The page theme: anything but exactly "dark" is light, so a stray value never leaves the
// chrome half styled.

import type { PageTheme } from "./types";

export function applyPageTheme(text: unknown): PageTheme {
  const theme: PageTheme = text === "dark" ? "dark" : "light";
  document.documentElement.setAttribute("data-theme", theme);
  return theme;
}
