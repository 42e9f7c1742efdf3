#pragma once
// Argument decoding shared by the own commands: every argument is a JSON string,
// keys are taken in order and the first bad one rejects the request.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "framework/bridge.h"

namespace ambrel {

// On success the values in the order of `keys`. On failure the request has been
// rejected with the bridge's text and nullopt is returned.
std::optional<std::vector<std::string>> decodeStringArgs(const Request& request,
                                                         std::initializer_list<const char*> keys);

// The decoder's type message for a value that is not a string, e.g.
// "invalid type: integer `5`, expected a string".
std::string invalidTypeMessage(const Json& value);

std::string commandNotFound(const std::string& name);

// Path and URL arguments, at any depth of the arguments object: a NUL in any
// of them cuts the name the system would see, so the request is refused before
// any command runs. The rejection text, or nullopt when there is none.
inline constexpr const char* kNulInPathArgument = "a path or URL must not contain a NUL byte";
std::optional<std::string> nulInPathArgument(const Request& request);

}  // namespace ambrel
