/*
 * Orders version strings by their dotted numeric parts and then by pre-release tag, ignoring a
 * leading v or V and any build metadata after '+'. parse splits each string once. compareVersions
 * walks the two number lists, treating missing parts as zero, before comparePre breaks ties.
 */
#include "plugins/updater/version.h"

#include <cctype>
#include <string>
#include <vector>

namespace ambrel::updater {
namespace {

struct Parsed {
  std::vector<unsigned long long> core;
  std::string pre;  // empty for a release
};

// Each dotted part is read up to its first non-digit, so "3rc" counts as 3 and "x" or an empty
// part counts as 0. For example, "v1.2+7" gives core {1, 2} and no tag.
Parsed parse(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  Parsed out;
  const auto plus = text.find('+');  // build metadata does not order
  if (plus != std::string_view::npos) text = text.substr(0, plus);
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    out.pre = std::string(text.substr(dash + 1));
    // A bare trailing dash still marks a pre-release: "1.0-" gets the tag "-" and so sorts below
    // "1.0".
    if (out.pre.empty()) out.pre.assign(1, '-');
    text = text.substr(0, dash);
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    unsigned long long value = 0;
    for (char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    out.core.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

int comparePre(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // release above pre-release
  if (b.empty()) return -1;
  // Tags compare as whole strings byte by byte, e.g. "alpha" < "beta" < "rc".
  return a < b ? -1 : 1;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  const Parsed pa = parse(a), pb = parse(b);
  const std::size_t n = std::max(pa.core.size(), pb.core.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A missing part counts as 0, so "1.2" and "1.2.0" compare equal.
    const auto x = i < pa.core.size() ? pa.core[i] : 0;
    const auto y = i < pb.core.size() ? pb.core[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return comparePre(pa.pre, pb.pre);
}

}  // namespace ambrel::updater
