#pragma once
// Argument helpers for the core plugins' commands. Each reads one named value;
// on a missing or wrong-typed value the request is rejected and nullopt returned.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/bridge.h"

namespace ambrel::plugins {

std::optional<std::string> stringArg(const Request& request, const char* command, const char* key);
std::optional<std::string> optionalStringArg(const Request& request, const char* key);
std::optional<std::uint64_t> unsignedArg(const Request& request, const char* command, const char* key);
std::optional<std::vector<std::string>> stringListArg(const Request& request, const char* command, const char* key);
// The named value, or null when it is absent.
Json valueArg(const Request& request, const char* key);

}  // namespace ambrel::plugins
