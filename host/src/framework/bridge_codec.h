#pragma once
// The bridge's wire format between the page script and the host. The web view
// carries strings unchanged but flattens typed arrays into plain objects, so
// both directions travel as JSON text, with bytes as {"__ambrel_bytes__": base64}:
//   page -> host: {"cmd": "...", "args": {...} | bytes}
//   host -> page: "J" or "B" (the answer holds bytes) + {"ok": true, "value": ...}
//                 or {"ok": false, "error": "text"}

#include <optional>
#include <string>
#include <string_view>

#include "framework/bridge.h"

namespace ambrel {

inline constexpr const char* kBytesTag = "__ambrel_bytes__";
inline constexpr const char* kInvalidBridgeMessage = "invalid bridge message";

struct BridgeMessage final {
  std::string name;
  Payload payload;
};

// nullopt when the text is not a message of the page script.
std::optional<BridgeMessage> decodeBridgeMessage(std::string_view text);
std::string encodeBridgeReply(bool ok, const Answer& answer);

// Tagged byte objects of `value` turned into Json binary values, and back.
Json reviveBytes(Json value);
Json tagBytes(const Json& value);

}  // namespace ambrel
