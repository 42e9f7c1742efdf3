#include "framework/page_scripts.h"

#include "framework/app_origin.h"
#include "framework/bridge.h"

namespace ambrel {

std::string bridgeScript(const std::string& handlerName) {
  const std::string fileBase = std::string(kFileScheme) + "://" + kSchemeHost + "/";
  return R"JS((function () {
  if (window.top !== window || window.__AMBREL__) return;
  const handler = window.webkit.messageHandlers[)JS" +
         Json(handlerName).dump() + R"JS(];
  const post = handler.postMessage.bind(handler);
  const fileBase = )JS" +
         Json(fileBase).dump() + R"JS(;
  const asText = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));
  function invoke(cmd, args) {
    let sent;
    try {
      sent = post({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return sent.then(
      (reply) => {
        if (reply && reply.ok === true) return reply.value;
        throw reply && typeof reply.error === "string" ? reply.error : "invalid reply";
      },
      (e) => {
        throw asText(e);
      },
    );
  }
  function fileUrl(path) {
    return fileBase + encodeURIComponent(String(path));
  }
  Object.defineProperty(window, "__AMBREL__", {
    value: Object.freeze({ invoke, fileUrl }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";
}

std::string dragRegionScript() {
  return R"JS((function () {
  if (window.top !== window) return;
  const attr = )JS" +
         Json(kDragRegionAttribute).dump() + R"JS(;
  const clickable = "button, a[href], input, select, textarea, label, [role='button'], [contenteditable='true']";
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const target = e.target;
    const marker = target.getAttribute(attr);
    if (marker === null || marker === "false") return;
    if (target.matches(clickable)) return;
    e.preventDefault();
    const cmd = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    window.__AMBREL__.invoke(cmd, {}).catch(() => undefined);
  }, true);
})();
)JS";
}

std::string devtoolsKeyScript() {
  return R"JS((function () {
  if (window.top !== window) return;
  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && (e.key === "I" || e.key === "i" || e.code === "KeyI")) {
      e.preventDefault();
      window.__AMBREL__.invoke("plugin:webview|internal_toggle_devtools", {}).catch(() => undefined);
    }
  }, true);
})();
)JS";
}

}  // namespace ambrel
