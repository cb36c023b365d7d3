// The link opener's page script: a primary click that the page has not handled, made without
// Alt or Meta, on an http, https, mailto or tel link that targets a new window ("_blank") or is
// clicked with Ctrl or Shift, is not followed by the page: the host's opener is asked to open the
// address with the system's default handler instead.
(function () {
  "use strict";
  if (window.__KIV_LINK_OPENER__) return;
  Object.defineProperty(window, "__KIV_LINK_OPENER__", { value: true });

  var SCHEMES = ["http:", "https:", "mailto:", "tel:"];

  function linkOf(event) {
    var path = typeof event.composedPath === "function" ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && node.localName === "a" && node.hasAttribute("href")) return node;
    }
    return null;
  }

  function targetOf(link) {
    var target = link.target;
    // An SVG link's target is an animated string.
    if (target && typeof target === "object" && "baseVal" in target) target = target.baseVal;
    return typeof target === "string" ? target : "";
  }

  function addressOf(link) {
    var href = link.href;
    if (href && typeof href === "object" && "baseVal" in href) href = href.baseVal;
    try {
      return new URL(href, document.baseURI);
    } catch (e) {
      return null;
    }
  }

  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var link = linkOf(event);
    if (!link) return;
    var url = addressOf(link);
    if (!url || SCHEMES.indexOf(url.protocol) < 0) return;
    if (targetOf(link) !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    var host = window.__HOST__;
    if (!host || !host.core || typeof host.core.invoke !== "function") return;
    event.preventDefault();
    host.core.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
