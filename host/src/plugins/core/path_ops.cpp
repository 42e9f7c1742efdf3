#include "plugins/core/path_ops.h"

namespace ambrel::plugins::path_ops {
namespace {

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : path) {
    if (c == '/') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::string stripTrailing(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string normalize(const std::string& path) {
  const bool absolute = isAbsolute(path);
  std::vector<std::string> out;
  for (auto& part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back("..");
      }
      continue;
    }
    out.push_back(std::move(part));
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += "/";
    result += out[i];
  }
  return result.empty() ? "." : result;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += "/";
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, const std::string& cwd) {
  std::vector<std::string> used;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    used.insert(used.begin(), *it);
    absolute = isAbsolute(*it);
  }
  if (!absolute) used.insert(used.begin(), cwd);
  return normalize(join(used));
}

std::optional<std::string> basename(const std::string& path, const std::string& ext) {
  const auto parts = split(path);
  if (parts.empty()) return std::nullopt;
  std::string name = parts.back();
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  return name;
}

std::string dirname(const std::string& path) {
  const std::string p = stripTrailing(path);
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return stripTrailing(p.substr(0, slash));
}

std::optional<std::string> extname(const std::string& path) {
  const auto name = basename(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace ambrel::plugins::path_ops
