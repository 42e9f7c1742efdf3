#include "framework/page_scripts.h"

#include "framework/app_origin.h"
#include "framework/bridge.h"
#include "framework/bridge_codec.h"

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
  const TAG = )JS" +
         Json(kBytesTag).dump() + R"JS(;
  const asText = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));
  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(b64) {
    const text = atob(b64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  function replacer(key, value) {
    if (value instanceof ArrayBuffer) return { [TAG]: toBase64(new Uint8Array(value)) };
    if (ArrayBuffer.isView(value)) return { [TAG]: toBase64(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)) };
    return value;
  }
  function reviver(key, value) {
    if (value && typeof value === "object" && typeof value[TAG] === "string" && Object.keys(value).length === 1)
      return fromBase64(value[TAG]);
    return value;
  }
  function invoke(cmd, args) {
    let sent;
    try {
      sent = post(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }, replacer));
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return sent.then(
      (reply) => {
        let envelope;
        try {
          envelope = reply[0] === "B" ? JSON.parse(reply.slice(1), reviver) : JSON.parse(reply.slice(1));
        } catch (e) {
          throw "invalid reply";
        }
        if (envelope.ok === true) return envelope.value;
        throw typeof envelope.error === "string" ? envelope.error : "invalid reply";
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
