/*
 * Holds the page scripts as raw string literals. The observer watches the root element's class
 * attribute and calls `set_app_theme` through the host bridge only when the presence of the dark
 * class flips. The probe evaluates to that same reading.
 */
#include "theme/theme_scripts.hpp"

namespace kiv {

// Bridge errors are swallowed inside the page; a page without `window.__HOST__.core.invoke` never
// notifies, and only the probes report its theme.
const char THEME_OBSERVER_SCRIPT[] = R"JS((function () {
  if (window.__KIV_THEME_OBSERVER__) return;
  window.__KIV_THEME_OBSERVER__ = true;
  function readTheme() {
    return document.documentElement.classList.contains('dark') ? 'dark' : 'light';
  }
  function notify() {
    var theme = readTheme();
    try {
      var host = window.__HOST__;
      var core = host && host.core;
      if (core && typeof core.invoke === 'function') {
        core.invoke('set_app_theme', { theme: theme });
      }
    } catch (e) {}
  }
  var last = readTheme();
  new MutationObserver(function () {
    var theme = readTheme();
    if (theme !== last) {
      last = theme;
      notify();
    }
  }).observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
})();)JS";

const char THEME_PROBE_SCRIPT[] = R"JS((function () {
  try {
    return document.documentElement.classList.contains('dark') ? 'dark' : 'light';
  } catch (e) {
    return 'light';
  }
})())JS";

}  // namespace kiv
