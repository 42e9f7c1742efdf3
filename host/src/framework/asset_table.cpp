/*
 * Indexes the embedded bundle by path once at construction. load normalizes the requested path,
 * finds its entry and brotli-decompresses that entry's bytes from the blob into a fresh buffer of
 * its recorded size.
 */
#include "framework/asset_table.h"

#include <brotli/decode.h>

#include "framework/content_type.h"
#include "framework/percent_encoding.h"

namespace ambrel {

AssetTable::AssetTable(EmbeddedBundle bundle) : bundle_(bundle) {
  index_.reserve(bundle.count);
  // emplace keeps the first entry when two assets share a path.
  for (std::size_t i = 0; i < bundle.count; ++i) index_.emplace(bundle.assets[i].path, i);
}

std::string AssetTable::normalizePath(std::string_view path) {
  std::string decoded = percentDecode(path);
  std::size_t start = 0;
  while (start < decoded.size() && decoded[start] == '/') ++start;
  decoded.erase(0, start);
  if (decoded.empty()) return "index.html";
  return decoded;
}

bool AssetTable::contains(std::string_view path) const { return index_.count(normalizePath(path)) > 0; }

std::optional<AssetTable::Asset> AssetTable::load(std::string_view path) const {
  const std::string key = normalizePath(path);
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  const EmbeddedAsset& entry = bundle_.assets[it->second];
  Asset asset;
  asset.contentType = contentTypeFor(key);
  asset.body.resize(entry.size);
  std::size_t outSize = entry.size;
  // A zero-size asset skips the decoder and yields an empty body.
  if (entry.size > 0) {
    const auto result = BrotliDecoderDecompress(entry.compressedSize, bundle_.blob + entry.offset, &outSize,
                                                asset.body.data());
    // A decoder error or a length other than the recorded size yields nullopt, never a short body.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || outSize != entry.size) return std::nullopt;
  }
  return asset;
}

}  // namespace ambrel
