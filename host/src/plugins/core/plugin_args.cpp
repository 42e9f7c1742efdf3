/*
 * Reads named arguments out of a request whose payload holds a JSON object. The required readers
 * (stringArg, unsignedArg, stringListArg) reject the request through its resolver and return
 * nullopt when the key is missing or has the wrong type, so a caller that gets nullopt has nothing
 * left to answer and only returns. optionalStringArg and valueArg never reject. Every rejection
 * text starts with the same "invalid args `key` for command `command`: " prefix.
 */
#include "plugins/core/plugin_args.h"

#include "framework/args.h"

namespace ambrel::plugins {
namespace {

// A payload that is not JSON, or JSON that is not an object, yields nullptr, so every key reads as
// missing and the required readers report it that way.
const Json* lookup(const Request& request, const char* key) {
  const Json* args = std::get_if<Json>(&request.payload);
  if (!args || !args->is_object()) return nullptr;
  const auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

std::string prefix(const char* command, const char* key) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: ";
}

// Gives, for example, "invalid args `event` for command `listen`: command listen missing required
// key event".
void rejectMissing(const Request& request, const char* command, const char* key) {
  request.resolver.reject(prefix(command, key) + "command " + command + " missing required key " + key);
}

}  // namespace

std::optional<std::string> stringArg(const Request& request, const char* command, const char* key) {
  const Json* value = lookup(request, key);
  if (!value) {
    rejectMissing(request, command, key);
    return std::nullopt;
  }
  if (!value->is_string()) {
    request.resolver.reject(prefix(command, key) + invalidTypeMessage(*value));
    return std::nullopt;
  }
  return value->get<std::string>();
}

// A present value of another type is treated like an absent one, with no rejection.
std::optional<std::string> optionalStringArg(const Request& request, const char* key) {
  const Json* value = lookup(request, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::uint64_t> unsignedArg(const Request& request, const char* command, const char* key) {
  const Json* value = lookup(request, key);
  if (!value) {
    rejectMissing(request, command, key);
    return std::nullopt;
  }
  // Accepts an unsigned number or a signed one that is at least zero, so -1, 2.5 and "1" are all
  // rejected.
  if (!value->is_number_unsigned() && !(value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
    request.resolver.reject(prefix(command, key) + "expected a non-negative integer");
    return std::nullopt;
  }
  return value->get<std::uint64_t>();
}

std::optional<std::vector<std::string>> stringListArg(const Request& request, const char* command, const char* key) {
  const Json* value = lookup(request, key);
  if (!value) {
    rejectMissing(request, command, key);
    return std::nullopt;
  }
  std::vector<std::string> items;
  // A non-array value, or the first non-string element, fails the whole list; an empty array
  // passes as an empty vector.
  bool ok = value->is_array();
  if (ok) {
    for (const Json& item : *value) {
      if (!item.is_string()) {
        ok = false;
        break;
      }
      items.push_back(item.get<std::string>());
    }
  }
  if (!ok) {
    request.resolver.reject(prefix(command, key) + "expected a list of strings");
    return std::nullopt;
  }
  return items;
}

Json valueArg(const Request& request, const char* key) {
  const Json* value = lookup(request, key);
  // Returns a copy, and an absent key and an explicit null give the same result.
  return value ? *value : Json(nullptr);
}

}  // namespace ambrel::plugins
