#pragma once
// The embedded front-end: every file of the build output, brotli-compressed,
// looked up by path and decompressed per request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/bridge.h"

namespace ambrel {

// One file inside the blob, as the build-time generator writes it.
struct EmbeddedAsset final {
  const char* path;             // relative to the build output, '/'-separated, no leading '/'
  std::uint64_t offset;         // of its compressed bytes in the blob
  std::uint64_t compressedSize;
  std::uint64_t size;           // decompressed
};

struct EmbeddedBundle final {
  const std::uint8_t* blob = nullptr;
  const EmbeddedAsset* assets = nullptr;
  std::size_t count = 0;
};

class AssetTable final {
 public:
  struct Asset final {
    Bytes body;
    std::string contentType;
  };

  AssetTable() = default;
  explicit AssetTable(EmbeddedBundle bundle);

  // `path` as requested ("/index.html", "assets/a.js"); "" and "/" mean "index.html".
  // Percent escapes are decoded. nullopt for unknown paths or corrupt data.
  std::optional<Asset> load(std::string_view path) const;
  bool contains(std::string_view path) const;
  std::size_t size() const { return index_.size(); }

  static std::string normalizePath(std::string_view path);

 private:
  EmbeddedBundle bundle_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The bundle linked into the executable (generated at build time).
EmbeddedBundle embeddedFrontend();

}  // namespace ambrel
