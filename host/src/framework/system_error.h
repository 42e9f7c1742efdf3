#pragma once
// "{message} (os error {code})": the system error text that command errors embed.

#include <string>

namespace ambrel {

std::string osErrorText(int errnum);

inline constexpr const char* kBackgroundTaskFailed = "background task failed";

}  // namespace ambrel
