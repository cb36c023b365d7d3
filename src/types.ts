// The records that the shell sends the chrome page.

export interface TabInfo {
  id: string;
  title: string;
  url: string;
  loading: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
  active: boolean;
}

export type PageTheme = "light" | "dark";

/** The reply of `get_app_config`. */
export interface AppConfigInfo {
  name: string;
  home_url: string;
  theme: string;
  platform: string;
  close_to_tray: boolean;
}
