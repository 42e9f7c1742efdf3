#include "framework/bridge_codec.h"

#include <cstring>

#include "framework/percent_encoding.h"

namespace ambrel {
namespace {

constexpr std::size_t kLengthPrefix = 4;

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool containsBinary(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_structured())
    for (const auto& item : value)
      if (containsBinary(item)) return true;
  return false;
}

// {"__ambrel_bytes__": i} -> i; nullopt for anything else.
std::optional<std::size_t> placeholderIndex(const Json& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto it = value.find(kBytesTag);
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::size_t>();
}

void countPlaceholders(const Json& value, std::vector<std::size_t>& uses) {
  if (auto index = placeholderIndex(value)) {
    if (*index < uses.size()) ++uses[*index];
    return;
  }
  if (value.is_structured())
    for (const auto& item : value) countPlaceholders(item, uses);
}

// Puts the parts in place of their placeholders, moving a part at its last use;
// false for an index out of range.
bool fillPlaceholders(Json& value, std::vector<Bytes>& parts, std::vector<std::size_t>& uses) {
  if (auto index = placeholderIndex(value)) {
    if (*index >= parts.size()) return false;
    value = --uses[*index] == 0 ? Json::binary(std::move(parts[*index])) : Json::binary(Bytes(parts[*index]));
    return true;
  }
  if (value.is_structured())
    for (auto& item : value)
      if (!fillPlaceholders(item, parts, uses)) return false;
  return true;
}

// Moves every binary value of `value` into `parts`, leaving its placeholder.
void takeBinaries(Json& value, std::vector<Bytes>& parts) {
  if (value.is_binary()) {
    parts.push_back(std::move(value.get_binary()));
    value = Json{{kBytesTag, parts.size() - 1}};
    return;
  }
  if (value.is_structured())
    for (auto& item : value) takeBinaries(item, parts);
}

void putLength(Bytes& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

}  // namespace

std::optional<BridgeMessage> decodeBridgeMessage(std::string_view text) {
  Json message = Json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return std::nullopt;
  BridgeMessage out;
  out.name = message["cmd"].get<std::string>();
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  out.payload = args.is_null() ? Json::object() : std::move(args);
  return out;
}

bool answerHoldsBytes(const Answer& answer) {
  if (std::holds_alternative<Bytes>(answer)) return true;
  return containsBinary(std::get<Json>(answer));
}

std::string encodeBridgeReply(bool ok, const Answer& answer) {
  const Json& value = std::holds_alternative<Json>(answer) ? std::get<Json>(answer) : Json(nullptr);
  if (!ok) return "J" + dump(Json{{"ok", false}, {"error", value.is_string() ? value.get<std::string>() : dump(value)}});
  return "J" + dump(Json{{"ok", true}, {"value", value}});
}

std::string encodeTicketReply(std::string_view ticket) { return "T" + std::string(ticket); }

std::optional<Payload> decodeBridgeFrame(Bytes body) {
  if (body.size() < kLengthPrefix) return std::nullopt;
  std::uint32_t headerSize = 0;
  for (int i = 0; i < 4; ++i) headerSize |= static_cast<std::uint32_t>(body[i]) << (8 * i);
  if (headerSize > body.size() - kLengthPrefix) return std::nullopt;
  const auto headerBegin = body.begin() + kLengthPrefix;
  Json header = Json::parse(headerBegin, headerBegin + headerSize, nullptr, false);
  if (header.is_discarded() || !header.is_object() || !header.contains("args") || !header.contains("parts") ||
      !header["parts"].is_array())
    return std::nullopt;

  // The parts fill the rest of the body exactly.
  std::vector<std::size_t> sizes;
  std::size_t offset = kLengthPrefix + headerSize;
  std::size_t remaining = body.size() - offset;
  for (const auto& size : header["parts"]) {
    if (!size.is_number_unsigned() || size.get<std::uint64_t>() > remaining) return std::nullopt;
    sizes.push_back(size.get<std::size_t>());
    remaining -= sizes.back();
  }
  if (remaining != 0) return std::nullopt;

  // The last part stays in the body's own buffer (no copy of the usual single part).
  std::vector<Bytes> parts;
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    parts.emplace_back(body.begin() + offset, body.begin() + offset + sizes[i]);
    offset += sizes[i];
  }
  if (!sizes.empty()) {
    body.erase(body.begin(), body.begin() + offset);
    parts.push_back(std::move(body));
  }

  Json args = std::move(header["args"]);
  if (auto index = placeholderIndex(args)) {
    if (*index >= parts.size()) return std::nullopt;
    return Payload{std::move(parts[*index])};
  }
  if (args.is_null()) return Payload{Json::object()};
  std::vector<std::size_t> uses(parts.size(), 0);
  countPlaceholders(args, uses);
  if (!fillPlaceholders(args, parts, uses)) return std::nullopt;
  return Payload{std::move(args)};
}

BridgeResponse encodeBridgeResponse(bool ok, Answer answer) {
  BridgeResponse out;
  if (!ok) {
    const Json& error = std::holds_alternative<Json>(answer) ? std::get<Json>(answer) : Json(nullptr);
    const std::string text = error.is_string() ? error.get<std::string>() : dump(error);
    out.status = 400;
    out.contentType = kTextType;
    out.body.assign(text.begin(), text.end());
    return out;
  }
  if (Bytes* bytes = std::get_if<Bytes>(&answer)) {
    out.contentType = kBytesType;
    out.body = std::move(*bytes);
    return out;
  }
  Json& value = std::get<Json>(answer);
  if (!containsBinary(value)) {
    const std::string text = dump(value);
    out.contentType = kJsonType;
    out.body.assign(text.begin(), text.end());
    return out;
  }
  std::vector<Bytes> parts;
  takeBinaries(value, parts);
  Json sizes = Json::array();
  std::size_t total = 0;
  for (const auto& part : parts) {
    sizes.push_back(part.size());
    total += part.size();
  }
  const std::string header = dump(Json{{"value", std::move(value)}, {"parts", std::move(sizes)}});
  out.contentType = kFrameType;
  out.body.reserve(kLengthPrefix + header.size() + total);
  putLength(out.body, static_cast<std::uint32_t>(header.size()));
  out.body.insert(out.body.end(), header.begin(), header.end());
  for (const auto& part : parts) out.body.insert(out.body.end(), part.begin(), part.end());
  return out;
}

std::optional<BridgeRoute> parseBridgePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  const auto firstSlash = path.find('/');
  if (firstSlash == std::string_view::npos) return std::nullopt;
  const auto secondSlash = path.find('/', firstSlash + 1);
  if (secondSlash == std::string_view::npos) return std::nullopt;
  BridgeRoute out;
  out.token = std::string(path.substr(0, firstSlash));
  out.route = std::string(path.substr(firstSlash + 1, secondSlash - firstSlash - 1));
  out.rest = percentDecode(path.substr(secondSlash + 1));
  if (out.token.empty() || out.route.empty() || out.rest.empty()) return std::nullopt;
  return out;
}

}  // namespace ambrel
