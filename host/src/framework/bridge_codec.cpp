/*
 * Encodes and decodes the bridge's wire forms: JSON messages of the message handler, and
 * byte-scheme frames whose JSON header holds {tag: i} in place of each byte part. Decoding a frame
 * checks the length prefix, the header and that the part sizes fill the body exactly. It then
 * moves each part back to where its placeholder stood. Encoding an answer picks raw bytes, JSON
 * text or a frame, pulling binary values out of the JSON tree under a fresh random tag.
 */
#include "framework/bridge_codec.h"

#include <glib.h>

#include <cstring>

#include "framework/percent_encoding.h"

namespace ambrel {
namespace {

// Size of the little-endian u32 that opens every frame and gives its header length.
constexpr std::size_t kLengthPrefix = 4;

// Compact JSON text; invalid UTF-8 in a string is replaced instead of throwing.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Walks arrays and objects to any depth and stops at the first binary value.
bool containsBinary(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_structured())
    for (const auto& item : value)
      if (containsBinary(item)) return true;
  return false;
}

// {tag: i} -> i; nullopt for anything else.
std::optional<std::size_t> placeholderIndex(const Json& value, const std::string& tag) {
  // Only an object of exactly one key counts, so {tag: 0, "x": 1} stays an ordinary object.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto it = value.find(tag);
  // A negative or fractional index is not a placeholder.
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::size_t>();
}

// Moves each part into the one place that names it; false for an unknown index
// or a part named twice.
bool fillPlaceholders(Json& value, const std::string& tag, std::vector<Bytes>& parts, std::vector<bool>& used) {
  if (auto index = placeholderIndex(value, tag)) {
    // With two parts, {tag: 2} fails, and so does a second {tag: 0}; either failure ends the whole
    // decode.
    if (*index >= parts.size() || used[*index]) return false;
    used[*index] = true;
    // The placeholder object is replaced in place, so the caller's tree ends up holding the bytes.
    value = Json::binary(std::move(parts[*index]));
    return true;
  }
  if (value.is_structured())
    for (auto& item : value)
      if (!fillPlaceholders(item, tag, parts, used)) return false;
  return true;
}

// Moves every binary value of `value` into `parts`, leaving its placeholder.
void takeBinaries(Json& value, const std::string& tag, std::vector<Bytes>& parts) {
  if (value.is_binary()) {
    // Parts are numbered in the order the walk meets them; the first binary becomes {tag: 0}.
    parts.push_back(std::move(value.get_binary()));
    value = Json{{tag, parts.size() - 1}};
    return;
  }
  if (value.is_structured())
    for (auto& item : value) takeBinaries(item, tag, parts);
}

// A tag no data of the page or a command can guess: "__ambrel_bytes_" + 32 hex digits.
std::string randomTag() {
  // The random UUID string is copied without its hyphens, then released with g_free.
  gchar* uuid = g_uuid_string_random();
  std::string tag = std::string(kBytesTag);
  for (const char* c = uuid; *c; ++c)
    if (*c != '-') tag += *c;
  g_free(uuid);
  return tag;
}

// A tag as the page script makes it: the prefix and 16 or more characters.
bool isFrameTag(const Json& tag) {
  if (!tag.is_string()) return false;
  const std::string& text = tag.get_ref<const std::string&>();
  // A tag must add at least 16 characters to the prefix; the prefix plus 15 characters is refused.
  return text.size() >= std::string_view(kBytesTag).size() + 16 && text.starts_with(kBytesTag);
}

void putLength(Bytes& out, std::uint32_t n) {
  // Least significant byte first, to match the read in frameHeaderSize.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

}  // namespace

std::string requestTooLarge(std::size_t limit) {
  // Shifting by 20 gives whole MiB, rounded down: kMaxRequestJsonBytes (64 << 20) reads as 64 MiB.
  return std::string(kRequestTooLarge) + " (more than " + std::to_string(limit >> 20) + " MiB)";
}

std::optional<std::size_t> frameHeaderSize(const Bytes& body) {
  if (body.size() < kLengthPrefix) return std::nullopt;
  std::uint32_t headerSize = 0;
  // Byte 0 is the lowest, so the bytes 0x10, 0, 0, 0 give a header of 16 bytes.
  for (int i = 0; i < 4; ++i) headerSize |= static_cast<std::uint32_t>(body[i]) << (8 * i);
  return headerSize;
}

std::optional<BridgeMessage> decodeBridgeMessage(std::string_view text) {
  // Parses without exceptions; bad text gives a discarded value, which is refused below.
  Json message = Json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return std::nullopt;
  BridgeMessage out;
  // A missing or non-string key stays empty and never matches the secret.
  if (message.contains("key") && message["key"].is_string()) out.key = message["key"].get<std::string>();
  out.name = message["cmd"].get<std::string>();
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  // Missing or null args become {}; any other value passes as it is.
  out.payload = args.is_null() ? Json::object() : std::move(args);
  return out;
}

bool answerHoldsBytes(const Answer& answer) {
  // Otherwise the variant holds Json, and bytes nested anywhere in it also count.
  if (std::holds_alternative<Bytes>(answer)) return true;
  return containsBinary(std::get<Json>(answer));
}

std::string encodeBridgeReply(bool ok, const Answer& answer) {
  // A Bytes answer has no JSON form here and is written as null.
  const Json& value = std::holds_alternative<Json>(answer) ? std::get<Json>(answer) : Json(nullptr);
  // A string error is sent as it is; any other value is sent as its JSON text, so {"code":1}
  // becomes the string "{\"code\":1}".
  if (!ok) return "J" + dump(Json{{"ok", false}, {"error", value.is_string() ? value.get<std::string>() : dump(value)}});
  return "J" + dump(Json{{"ok", true}, {"value", value}});
}

std::string encodeTicketReply(std::string_view ticket) { return "T" + std::string(ticket); }

std::optional<Payload> decodeBridgeFrame(Bytes body) {
  const auto size = frameHeaderSize(body);
  // A size is returned only for bodies of at least 4 bytes, so the subtraction cannot wrap; a
  // header longer than the rest is refused.
  if (!size || *size > body.size() - kLengthPrefix) return std::nullopt;
  const std::size_t headerSize = *size;
  const auto headerBegin = body.begin() + kLengthPrefix;
  Json header = Json::parse(headerBegin, headerBegin + headerSize, nullptr, false);
  if (header.is_discarded() || !header.is_object() || !header.contains("args") || !header.contains("parts") ||
      !header["parts"].is_array() || !isFrameTag(header["tag"]))
    return std::nullopt;
  const std::string tag = header["tag"].get<std::string>();

  // The parts fill the rest of the body exactly.
  std::vector<std::size_t> sizes;
  std::size_t offset = kLengthPrefix + headerSize;
  std::size_t remaining = body.size() - offset;
  for (const auto& size : header["parts"]) {
    // Each size is compared with what is left before it is subtracted. With 10 bytes after the
    // header, parts [6, 6] fail at the second size.
    if (!size.is_number_unsigned() || size.get<std::uint64_t>() > remaining) return std::nullopt;
    sizes.push_back(size.get<std::size_t>());
    remaining -= sizes.back();
  }
  // Bytes left over after the last part also make the frame malformed.
  if (remaining != 0) return std::nullopt;

  // The last part stays in the body's own buffer (no copy of the usual single part).
  std::vector<Bytes> parts;
  // Every part but the last is copied out, and offset ends at the start of the last part.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    parts.emplace_back(body.begin() + offset, body.begin() + offset + sizes[i]);
    offset += sizes[i];
  }
  if (!sizes.empty()) {
    // Dropping the prefix, the header and the earlier parts leaves exactly the last part, since
    // the sizes sum to the rest.
    body.erase(body.begin(), body.begin() + offset);
    parts.push_back(std::move(body));
  }

  // Every part is named exactly once.
  Json args = std::move(header["args"]);
  // Bare bytes: args {tag: 0} with exactly one part makes the payload the bytes themselves, not a
  // JSON tree.
  if (auto index = placeholderIndex(args, tag)) {
    if (*index != 0 || parts.size() != 1) return std::nullopt;
    return Payload{std::move(parts[0])};
  }
  // Null args with no parts give {}; with parts, no placeholder is found, and the unused check
  // below refuses the frame.
  if (args.is_null()) args = Json::object();
  std::vector<bool> used(parts.size(), false);
  if (!fillPlaceholders(args, tag, parts, used)) return std::nullopt;
  // A part that no placeholder named makes the frame malformed.
  for (const bool u : used)
    if (!u) return std::nullopt;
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
  // JSON without binary values goes out as plain text, with no frame.
  if (!containsBinary(value)) {
    const std::string text = dump(value);
    out.contentType = kJsonType;
    out.body.assign(text.begin(), text.end());
    return out;
  }
  std::vector<Bytes> parts;
  const std::string tag = randomTag();
  // This changes value in place: its binaries move into parts and it keeps only placeholders.
  takeBinaries(value, tag, parts);
  Json sizes = Json::array();
  std::size_t total = 0;
  for (const auto& part : parts) {
    sizes.push_back(part.size());
    total += part.size();
  }
  const std::string header = dump(Json{{"tag", tag}, {"value", std::move(value)}, {"parts", std::move(sizes)}});
  out.contentType = kFrameType;
  out.body.reserve(kLengthPrefix + header.size() + total);
  putLength(out.body, static_cast<std::uint32_t>(header.size()));
  out.body.insert(out.body.end(), header.begin(), header.end());
  for (const auto& part : parts) out.body.insert(out.body.end(), part.begin(), part.end());
  return out;
}

std::optional<BridgeRoute> parseBridgePath(std::string_view path) {
  // "/abc/call/plugin%3Asql%7Cselect" gives token "abc", route "call" and rest
  // "plugin:sql|select".
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  const auto firstSlash = path.find('/');
  if (firstSlash == std::string_view::npos) return std::nullopt;
  const auto secondSlash = path.find('/', firstSlash + 1);
  if (secondSlash == std::string_view::npos) return std::nullopt;
  BridgeRoute out;
  out.token = std::string(path.substr(0, firstSlash));
  out.route = std::string(path.substr(firstSlash + 1, secondSlash - firstSlash - 1));
  // Only the rest is percent-decoded, and it keeps any further slashes.
  out.rest = percentDecode(path.substr(secondSlash + 1));
  // An empty piece, as in "//call/x" or "/abc/call/", rejects the path.
  if (out.token.empty() || out.route.empty() || out.rest.empty()) return std::nullopt;
  return out;
}

}  // namespace ambrel
