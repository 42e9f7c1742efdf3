#include "plugins/shell/open_scope.h"

#include <algorithm>

namespace ambrel::plugins {
namespace {

// No line breaks anywhere in an accepted target.
bool singleLine(std::string_view text) {
  // U+2028 and U+2029 are matched as their UTF-8 byte sequences.
  return text.find_first_of("\r\n") == std::string_view::npos &&
         text.find("\u2028") == std::string_view::npos && text.find("\u2029") == std::string_view::npos;
}

bool labelChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// `rest` is makerDomain, optionally followed by "/" and anything.
bool domainThenPath(std::string_view rest, std::string_view domain) {
  // An empty maker domain matches nothing, which leaves only local paths.
  if (domain.empty() || !rest.starts_with(domain)) return false;
  const std::string_view after = rest.substr(domain.size());
  return after.empty() || after.front() == '/';
}

}  // namespace

OpenScope::OpenScope(std::string makerDomain) : makerDomain_(std::move(makerDomain)) {}

bool OpenScope::isLocalPath(std::string_view target) { return target.size() >= 2 && target.front() == '/'; }

bool OpenScope::allows(std::string_view target) const {
  if (!singleLine(target)) return false;
  if (isLocalPath(target)) return true;
  constexpr std::string_view kHttps = "https://";
  if (!target.starts_with(kHttps)) return false;
  const std::string_view rest = target.substr(kHttps.size());
  if (domainThenPath(rest, makerDomain_)) return true;
  const auto dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view label = rest.substr(0, dot);
  if (!std::all_of(label.begin(), label.end(), labelChar)) return false;
  return domainThenPath(rest.substr(dot + 1), makerDomain_);
}

}  // namespace ambrel::plugins
