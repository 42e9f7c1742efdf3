#pragma once
// The bridge's wire formats between the page script and the host.
//
// Calls without bytes travel as JSON text through the web view's message
// handler (which flattens typed arrays):
//   page -> host: {"cmd": "...", "args": {...}}
//   host -> page: "J" + {"ok": true, "value": ...} or {"ok": false, "error": "text"}
//                 "T" + ticket: the answer holds bytes; the page fetches it over the byte path.
//
// Calls with bytes in their arguments, and answers that hold bytes, travel over
// the byte scheme as raw bodies. A frame is
//   u32 little-endian n | n bytes of JSON header | the byte parts, one after another
// where "tag" is a fresh random key of the sender ("__ambrel_bytes_" and at
// least 16 more characters), the header's values hold {tag: i} in place of
// part i, each part named exactly once, and "parts" lists the part lengths:
//   request body: frame with header {"tag": ..., "args": ..., "parts": [...]}
//                 (args == {tag: 0}: the page passed bare bytes)
//   answer:       raw bytes (kBytesType), JSON text (kJsonType), a frame with
//                 header {"tag": ..., "value": ..., "parts": [...]} (kFrameType), or on
//                 rejection a non-200 status with the plain text (kTextType).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/bridge.h"

namespace ambrel {

inline constexpr const char* kBytesTag = "__ambrel_bytes_";  // prefix of each frame's tag
inline constexpr const char* kInvalidBridgeMessage = "invalid bridge message";

// The largest request the host takes in. A byte-scheme body is held as it
// came (its bytes pass on without a copy); a message's text, and a frame's JSON
// header, become a JSON tree of many times their size. What is larger is
// refused before it is read further or decoded, with requestTooLarge().
// A body holds what a whole read may answer (1 GiB) beside a header.
inline constexpr std::size_t kMaxRequestJsonBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxRequestBodyBytes = (std::size_t{1} << 30) + kMaxRequestJsonBytes;
inline constexpr const char* kRequestTooLarge = "request too large";
// kRequestTooLarge and the limit of that kind of request, in MiB.
std::string requestTooLarge(std::size_t limit);

// Byte scheme: "ambrel-ipc://localhost/<token>/call/<encoded command>" and
// "ambrel-ipc://localhost/<token>/answer/<ticket>".
inline constexpr const char* kBridgeScheme = "ambrel-ipc";
inline constexpr const char* kBridgeCallRoute = "call";
inline constexpr const char* kBridgeAnswerRoute = "answer";

inline constexpr const char* kBytesType = "application/octet-stream";
inline constexpr const char* kJsonType = "application/json";
inline constexpr const char* kFrameType = "application/x-ambrel-frame";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

struct BridgeMessage final {
  std::string key;  // the window's secret, which only the main frame's bridge script holds
  std::string name;
  Payload payload;
};

// Message-handler messages: {"key": secret, "cmd": name, "args": {...}}.
// nullopt when the text is not a message of the page script.
std::optional<BridgeMessage> decodeBridgeMessage(std::string_view text);
// Message-handler reply; an answer holding bytes goes out as the ticket instead.
std::string encodeBridgeReply(bool ok, const Answer& answer);
std::string encodeTicketReply(std::string_view ticket);
bool answerHoldsBytes(const Answer& answer);

// The arguments of a byte-scheme call; nullopt for a malformed frame (the
// caller has refused bodies over kMaxRequestBodyBytes and headers over
// kMaxRequestJsonBytes).
std::optional<Payload> decodeBridgeFrame(Bytes body);
// The length of a frame's JSON header, as its first four bytes give it.
std::optional<std::size_t> frameHeaderSize(const Bytes& body);

struct BridgeResponse final {
  int status = 200;
  std::string contentType;
  Bytes body;
};
BridgeResponse encodeBridgeResponse(bool ok, Answer answer);

// A byte-scheme path "/<token>/<route>/<rest>" split up; nullopt for any other form.
struct BridgeRoute final {
  std::string token;
  std::string route;
  std::string rest;  // percent-decoded
};
std::optional<BridgeRoute> parseBridgePath(std::string_view path);

}  // namespace ambrel
