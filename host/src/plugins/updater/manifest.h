#pragma once
// The update manifest ("latest.json"):
//   {"version": "0.7.0", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of a .minisig file>"}}}

#include <optional>
#include <string>

namespace ambrel::updater {

struct Manifest final {
  std::string version;
  std::string notes;
  std::string pubDate;
  std::string url;
  std::string signature;  // the .minisig text (decoded from base64)
  std::string rawJson;
};

// Reads the entry for `platformKey`; on failure nullopt and `error` says why.
std::optional<Manifest> parseManifest(const std::string& text, const std::string& platformKey, std::string& error);

// "linux-x86_64" and the like, from the running system.
std::string currentPlatformKey();

}  // namespace ambrel::updater
