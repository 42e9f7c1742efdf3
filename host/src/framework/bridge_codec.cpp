#include "framework/bridge_codec.h"

#include <glib.h>

namespace ambrel {
namespace {

bool isTagged(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kBytesTag) && value[kBytesTag].is_string();
}

Bytes decodeBase64(const std::string& text) {
  gsize length = 0;
  guchar* data = g_base64_decode(text.c_str(), &length);
  Bytes bytes(data, data + length);
  g_free(data);
  return bytes;
}

std::string encodeBase64(const Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

bool containsBinary(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_structured())
    for (const auto& item : value)
      if (containsBinary(item)) return true;
  return false;
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

Json reviveBytes(Json value) {
  if (isTagged(value)) return Json::binary(decodeBase64(value[kBytesTag].get<std::string>()));
  if (value.is_structured())
    for (auto& item : value) item = reviveBytes(std::move(item));
  return value;
}

Json tagBytes(const Json& value) {
  if (value.is_binary()) {
    const Bytes bytes(value.get_binary().begin(), value.get_binary().end());
    return Json{{kBytesTag, encodeBase64(bytes)}};
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(tagBytes(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = tagBytes(it.value());
    return out;
  }
  return value;
}

std::optional<BridgeMessage> decodeBridgeMessage(std::string_view text) {
  Json message = Json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return std::nullopt;
  BridgeMessage out;
  out.name = message["cmd"].get<std::string>();
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  if (isTagged(args)) {
    out.payload = decodeBase64(args[kBytesTag].get<std::string>());
  } else {
    out.payload = args.is_null() ? Json::object() : reviveBytes(std::move(args));
  }
  return out;
}

std::string encodeBridgeReply(bool ok, const Answer& answer) {
  if (!ok) {
    const Json& error = std::get<Json>(answer);
    return "J" + dump(Json{{"ok", false}, {"error", error.is_string() ? error.get<std::string>() : dump(error)}});
  }
  if (const Bytes* bytes = std::get_if<Bytes>(&answer))
    return "B" + dump(Json{{"ok", true}, {"value", Json{{kBytesTag, encodeBase64(*bytes)}}}});
  const Json& value = std::get<Json>(answer);
  if (containsBinary(value)) return "B" + dump(Json{{"ok", true}, {"value", tagBytes(value)}});
  return "J" + dump(Json{{"ok", true}, {"value", value}});
}

}  // namespace ambrel
