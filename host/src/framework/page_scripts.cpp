#include "framework/page_scripts.h"

#include "framework/app_origin.h"
#include "framework/bridge.h"
#include "framework/bridge_codec.h"

namespace ambrel {

// The token ends up in two places: as a path segment of every byte-scheme URL the script requests,
// and as the key field of each handler message.
std::string bridgeScript(const std::string& handlerName, const std::string& bridgeToken) {
  // fileUrl appends the encodeURIComponent form of a path to this base, so "/tmp/a b" becomes
  // fileBase + "%2Ftmp%2Fa%20b": the whole path is one escaped segment.
  const std::string fileBase = std::string(kFileScheme) + "://" + kSchemeHost + "/";
  // A call with bytes is POSTed to bridgeBase + call route + "/" + the escaped command name. An
  // answer announced by a ticket ("T" followed by 36 hex digits and dashes) is requested from
  // bridgeBase + answer route + "/" + the ticket without its T.
  const std::string bridgeBase = std::string(kBridgeScheme) + "://" + kSchemeHost + "/" + bridgeToken + "/";
  // dump() writes every value as a JSON literal, so the spliced text is a valid object whatever
  // the handler name or token holds. bodyTooLarge is requestTooLarge's text for the limit; invoke
  // rejects with it before building a frame.
  const Json constants{{"handler", handlerName}, {"fileBase", fileBase}, {"callBase", bridgeBase + kBridgeCallRoute + "/"},
                       {"answerBase", bridgeBase + kBridgeAnswerRoute + "/"}, {"key", bridgeToken}, {"tagPrefix", kBytesTag},
                       {"bytesType", kBytesType}, {"jsonType", kJsonType}, {"frameType", kFrameType},
                       {"maxBodyBytes", kMaxRequestBodyBytes}, {"bodyTooLarge", requestTooLarge(kMaxRequestBodyBytes)}};
  // invoke serializes args with a fresh random tag, turning each ArrayBuffer or typed view into
  // {tag: index}. Without bytes it posts {key, cmd, args} to the handler, and the reply comes back
  // as the rejection message: either "J" plus an envelope {ok, value or error}, or a ticket to
  // fetch. With bytes it POSTs a frame: a 4-byte little-endian header length, then the header
  // {tag, parts, args}, then the parts back to back. For example, args {d: Uint8Array(3)} gives
  // parts [3]. Byte-scheme replies are read as bytes, JSON or a frame by their Content-Type; a
  // status other than 200 rejects with the body's text.
  return R"JS((function () {
  if (window.top !== window || window.__AMBREL__) return;
  const C = )JS" +
         constants.dump() + R"JS(;
  const handler = window.webkit.messageHandlers[C.handler];
  const post = handler.postMessage.bind(handler);
  const nativeFetch = window.fetch.bind(window);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const TICKET = /^T[0-9a-f-]{36}$/;
  const asText = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));
  // A fresh tag per frame, so no data of the page is ever taken for a placeholder.
  function newTag() {
    const random = new Uint8Array(16);
    crypto.getRandomValues(random);
    return C.tagPrefix + Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
  }
  // Bytes leave JSON as {tag: index} placeholders and travel as raw parts.
  function serialize(args, parts, TAG) {
    const json = JSON.stringify(args === undefined ? {} : args, (key, value) => {
      if (value instanceof ArrayBuffer) value = new Uint8Array(value);
      else if (ArrayBuffer.isView(value)) value = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
      else return value;
      parts.push(value);
      return { [TAG]: parts.length - 1 };
    });
    return json === undefined ? "{}" : json;
  }
  function frame(headerText, parts) {
    const header = encoder.encode(headerText);
    let size = 4 + header.length;
    for (const part of parts) size += part.length;
    const out = new Uint8Array(size);
    new DataView(out.buffer).setUint32(0, header.length, true);
    out.set(header, 4);
    let offset = 4 + header.length;
    for (const part of parts) {
      out.set(part, offset);
      offset += part.length;
    }
    return out;
  }
  function unframe(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const headerSize = view.getUint32(0, true);
    const header = JSON.parse(decoder.decode(bytes.subarray(4, 4 + headerSize)));
    const parts = [];
    let offset = 4 + headerSize;
    for (const size of header.parts) {
      parts.push(bytes.slice(offset, offset + size));
      offset += size;
    }
    const TAG = header.tag;
    const revive = (value) => {
      if (value === null || typeof value !== "object") return value;
      const keys = Object.keys(value);
      if (keys.length === 1 && keys[0] === TAG && typeof value[TAG] === "number") return parts[value[TAG]];
      for (const key of keys) value[key] = revive(value[key]);
      return value;
    };
    return revive(header.value);
  }
  // The body in one buffer sized from Content-Length, each chunk put in place
  // (arrayBuffer() copies its segments again and again as the body grows).
  async function bodyBytes(response) {
    const reader = response.body && response.body.getReader();
    if (!reader) return new Uint8Array(await response.arrayBuffer());
    const announced = Number(response.headers.get("content-length"));
    let out = new Uint8Array(Number.isSafeInteger(announced) && announced > 0 ? announced : 65536);
    let filled = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (filled + value.length > out.length) {
        const grown = new Uint8Array(Math.max(out.length * 2, filled + value.length));
        grown.set(out.subarray(0, filled));
        out = grown;
      }
      out.set(value, filled);
      filled += value.length;
    }
    return filled === out.length ? out : out.slice(0, filled);
  }
  async function fromResponse(response) {
    const bytes = await bodyBytes(response);
    if (response.status !== 200) throw decoder.decode(bytes);
    const type = (response.headers.get("content-type") || "").split(";")[0].trim();
    try {
      if (type === C.bytesType) return bytes;
      if (type === C.jsonType) return JSON.parse(decoder.decode(bytes));
      if (type === C.frameType) return unframe(bytes);
    } catch (e) {}
    throw "invalid reply";
  }
  function byteCall(url, body) {
    return nativeFetch(url, { method: "POST", body, cache: "no-store", credentials: "omit" }).then(fromResponse, (e) => {
      throw asText(e);
    });
  }
  function invoke(cmd, args) {
    const name = String(cmd);
    const parts = [];
    const tag = newTag();
    let json;
    try {
      json = serialize(args, parts, tag);
    } catch (e) {
      return Promise.reject(asText(e));
    }
    if (parts.length > 0) {
      const sizes = parts.map((part) => part.length);
      // The host refuses it too; this answers before a copy is made and sent.
      if (sizes.reduce((sum, size) => sum + size, json.length) > C.maxBodyBytes) return Promise.reject(C.bodyTooLarge);
      const header = '{"tag":' + JSON.stringify(tag) + ',"parts":' + JSON.stringify(sizes) + ',"args":' + json + "}";
      return byteCall(C.callBase + encodeURIComponent(name), frame(header, parts));
    }
    let sent;
    try {
      sent = post('{"key":' + JSON.stringify(C.key) + ',"cmd":' + JSON.stringify(name) + ',"args":' + json + "}");
    } catch (e) {
      return Promise.reject(asText(e));
    }
    // The host's reply arrives as the text of the promise's rejection; WebKit's
    // own refusals (a removed handler, another origin) never look like one.
    return sent.then(
      () => {
        throw "invalid reply";
      },
      (e) => {
        const reply = e && typeof e.message === "string" ? e.message : "";
        if (TICKET.test(reply)) return byteCall(C.answerBase + encodeURIComponent(reply.slice(1)));
        if (!reply.startsWith("J{")) throw asText(e);
        let envelope;
        try {
          envelope = JSON.parse(reply.slice(1));
        } catch (e) {
          throw "invalid reply";
        }
        if (envelope.ok === true) return envelope.value;
        throw typeof envelope.error === "string" ? envelope.error : "invalid reply";
      },
    );
  }
  function fileUrl(path) {
    return C.fileBase + encodeURIComponent(String(path));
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

// The listener runs in the capture phase, ahead of the page's own handlers. Only the pressed
// element itself is checked: the attribute counts with any value except "false", and clickable
// elements such as buttons and links never start a move. A press with detail 2 asks to toggle
// maximize, and a rejected invoke is ignored.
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

// Either case of the key, or the physical KeyI code, matches. Holding Alt or Meta as well means no
// match.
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
