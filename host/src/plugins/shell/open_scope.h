#pragma once
// The shell plugin's `open` scope: which targets may be opened at all.

#include <string>
#include <string_view>

namespace ambrel::plugins {

class OpenScope final {
 public:
  explicit OpenScope(std::string makerDomain);

  // The whole target must be either "/" plus at least one more character, or
  // "https://" [label "."] makerDomain ["/" ...], label of [a-z0-9-]+.
  bool allows(std::string_view target) const;
  static bool isLocalPath(std::string_view target);

 private:
  std::string makerDomain_;
};

}  // namespace ambrel::plugins
