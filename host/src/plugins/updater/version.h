#pragma once
#include <string_view>

namespace ambrel::updater {

// Semantic-version order: numeric per dotted part, missing parts count as 0, a
// pre-release ("1.2.3-beta") is lower than its release. Negative, 0 or positive.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace ambrel::updater
