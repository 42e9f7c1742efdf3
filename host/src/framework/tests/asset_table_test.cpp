/*
 * Tests AssetTable, which serves files from a Brotli-compressed bundle, and contentTypeFor, which
 * picks a MIME type from a path's extension. The Bundle helper compresses each file into one
 * shared blob and records a row per file. It then hands the table a view over its own vectors. A
 * load must return the decompressed body with its type, map the root to index.html and
 * percent-decode the request path. Unknown paths and corrupt streams are refused without affecting
 * the other files.
 */
#include "framework/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/content_type.h"

namespace ambrel {
namespace {

// A bundle built the way the build-time generator builds it.
class Bundle final {
 public:
  // Compresses at quality 9 into a scratch buffer sized from Brotli's worst-case bound, then
  // appends only the bytes written. The row stores the blob offset taken before the append, the
  // compressed length and the original length; the path pointer is filled in later.
  void add(std::string path, const std::string& content) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // size is in-out: it holds the buffer capacity on entry and the compressed length on return.
    std::size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data()));
    paths_.push_back(std::move(path));
    rows_.push_back({nullptr, blob_.size(), size, content.size()});
    blob_.insert(blob_.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
  }
  // Path pointers are set here rather than in add because growing paths_ can move the strings. The
  // returned bundle points into this object's vectors, so calling add afterwards can leave those
  // pointers stale.
  EmbeddedBundle bundle() {
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].path = paths_[i].c_str();
    return {blob_.data(), rows_.data(), rows_.size()};
  }
  std::vector<std::uint8_t>& blob() { return blob_; }

 private:
  std::vector<std::string> paths_;
  std::vector<EmbeddedAsset> rows_;
  std::vector<std::uint8_t> blob_;
};

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AssetTable, ServesEveryFileDecompressedWithItsType) {
  std::string binary;
  // 5000 bytes whose values cover all of 0..255, including NUL and high bytes, which must survive
  // the round trip through compression.
  for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
  const std::string html = "<!doctype html><title>Ambrel</title>";
  Bundle b;
  b.add("index.html", html);
  // 20000 repeated bytes compress far below their size, so this checks that the decoder restores
  // the full original length.
  b.add("assets/index-3f2a.js", std::string(20000, 'x') + "export {};");
  b.add("pdfjs/cmaps/Adobe-Japan1-0.bcmap", binary);
  // An empty file still gets a row and must load as an empty body, not as a miss.
  b.add("empty.txt", "");
  const AssetTable table(b.bundle());
  ASSERT_EQ(table.size(), 4u);

  struct Case {
    const char* request;
    std::string body;
    const char* type;
  };
  // Leading slashes are optional and a doubled one is tolerated. An empty path or "/" means
  // index.html, and %2D in a request decodes to '-' before lookup.
  const Case cases[] = {
      {"", html, "text/html; charset=utf-8"},
      {"/", html, "text/html; charset=utf-8"},
      {"/index.html", html, "text/html; charset=utf-8"},
      {"//index.html", html, "text/html; charset=utf-8"},
      {"/assets/index-3f2a.js", std::string(20000, 'x') + "export {};", "text/javascript; charset=utf-8"},
      {"/pdfjs/cmaps/Adobe-Japan1-0.bcmap", binary, "application/octet-stream"},
      {"/pdfjs/cmaps/Adobe%2DJapan1-0.bcmap", binary, "application/octet-stream"},
      {"empty.txt", "", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    const auto asset = table.load(c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(text(asset->body), c.body) << c.request;
    EXPECT_EQ(asset->contentType, c.type) << c.request;
  }
}

TEST(AssetTable, UnknownPathsAndCorruptDataAreNotServed) {
  Bundle b;
  b.add("index.html", "<p>hello hello hello</p>");
  b.add("assets/a.js", "console.log(1)");
  {
    const AssetTable table(b.bundle());
    // Lookup is exact and case-sensitive. Directories, trailing slashes and '..' segments are not
    // resolved to files.
    for (const char* path : {"/missing.html", "/assets/", "/assets", "/INDEX.HTML", "/index.html/", "/../index.html"})
      EXPECT_FALSE(table.load(path)) << path;
    EXPECT_TRUE(table.contains("/assets/a.js"));
    EXPECT_FALSE(table.contains("/assets/b.js"));
  }
  // index.html was added first, so its stream starts at blob offset 0 and byte 2 lies inside it.
  b.blob()[2] ^= 0xFF;  // damage index.html's stream
  // The table is rebuilt over the same vectors, so it sees the damaged blob. The stream for a.js
  // lies after the damaged one and is untouched.
  const AssetTable damaged(b.bundle());
  EXPECT_FALSE(damaged.load("/index.html"));
  EXPECT_TRUE(damaged.load("/assets/a.js"));
}

TEST(AssetTable, EmptyBundleServesNothing) {
  // A default-constructed table has no rows, so even the root request misses.
  const AssetTable table;
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.load("/"));
}

TEST(ContentType, ByExtension) {
  // The extension after the last dot of the final path segment decides the type, regardless of
  // case. A missing or unknown extension falls back to application/octet-stream. So "app.js.map"
  // is JSON, while "archive.tar.xz" and "dir.d/file" are not recognised.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/app.js", "text/javascript; charset=utf-8"},
      {"pdfjs/build/pdf.worker.mjs", "text/javascript; charset=utf-8"},
      {"assets/index.css", "text/css; charset=utf-8"},
      {"whats-new.json", "application/json"},
      {"assets/app.js.map", "application/json"},
      {"sql-wasm.wasm", "application/wasm"},
      {"pdfjs/wasm/openjpeg.wasm", "application/wasm"},
      {"logo.svg", "image/svg+xml"},
      {"icon.png", "image/png"},
      {"favicon.ico", "image/x-icon"},
      {"fonts/a.woff2", "font/woff2"},
      {"pdfjs/cmaps/UniJIS-UTF8-H.bcmap", "application/octet-stream"},
      {"pdfjs/standard_fonts/FoxitSans.pfb", "application/x-font-type1"},
      {"pdfjs/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
      {"pdfjs/standard_fonts/LICENSE_FOXIT.txt", "text/plain; charset=utf-8"},
      {"/home/u/Drawings/A-101.PDF", "application/pdf"},
      {"README", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
      {"archive.tar.xz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

}  // namespace
}  // namespace ambrel
