/*
 * Turns manifest JSON into a Manifest for one platform, and builds the platform key of the running
 * machine. Parsing uses the non-throwing form of nlohmann::json. Each failed check returns nullopt
 * with a message in `error`, in this order: object, version, platform entry, https URL, decodable
 * signature. Fields that are absent or not strings read as empty.
 */
#include "plugins/updater/manifest.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "plugins/updater/minisign.h"

namespace ambrel::updater {

std::optional<Manifest> parseManifest(const std::string& text, const std::string& platformKey, std::string& error) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "the update manifest is not a JSON object";
    return std::nullopt;
  }
  // Reads a string member, or "" when it is missing or of another type, so a numeric version fails
  // the empty check below.
  auto str = [&](const nlohmann::json& o, const char* key) -> std::string {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Manifest m;
  m.version = str(json, "version");
  m.notes = str(json, "notes");
  m.pubDate = str(json, "pub_date");
  m.rawJson = text;
  if (m.version.empty()) {
    error = "the update manifest has no version";
    return std::nullopt;
  }
  const auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object() || !platforms->contains(platformKey) ||
      !(*platforms)[platformKey].is_object()) {
    error = "the update manifest has no package for " + platformKey;
    return std::nullopt;
  }
  const auto& entry = (*platforms)[platformKey];
  m.url = str(entry, "url");
  std::vector<std::uint8_t> signature;
  // rfind at position 0 is a prefix test, so an http URL or an empty URL is refused.
  if (m.url.rfind("https://", 0) != 0) {
    error = "the update package URL is not https";
    return std::nullopt;
  }
  // The signature is stored decoded, as the .minisig text. An entry that decodes to zero bytes is
  // refused as well.
  if (!decodeBase64(str(entry, "signature"), signature) || signature.empty()) {
    error = "the update package has no valid signature";
    return std::nullopt;
  }
  m.signature.assign(signature.begin(), signature.end());
  return m;
}

// Joins "linux-" with uname's machine field, giving for example "linux-x86_64".
std::string currentPlatformKey() {
  utsname u{};
  uname(&u);
  return std::string("linux-") + u.machine;
}

}  // namespace ambrel::updater
