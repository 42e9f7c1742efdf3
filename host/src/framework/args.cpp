/*
 * Builds the bridge's rejection texts for command arguments. decodeStringArgs reads the named keys
 * in order and rejects on the first missing or non-string one, while nulInPathArgument searches
 * path-like keys, through nested objects, for a NUL byte before any command runs.
 */
#include "framework/args.h"

namespace ambrel {

std::string invalidTypeMessage(const Json& value) {
  std::string found;
  switch (value.type()) {
    case Json::value_t::null: found = "null"; break;
    // Example: false gives "invalid type: boolean `false`, expected a string".
    case Json::value_t::boolean: found = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`"; break;
    case Json::value_t::number_integer: found = "integer `" + std::to_string(value.get<std::int64_t>()) + "`"; break;
    case Json::value_t::number_unsigned: found = "integer `" + std::to_string(value.get<std::uint64_t>()) + "`"; break;
    case Json::value_t::number_float: found = "floating point `" + value.dump() + "`"; break;
    case Json::value_t::array: found = "sequence"; break;
    case Json::value_t::object: found = "map"; break;
    case Json::value_t::binary: found = "byte array"; break;
    // Strings and any other type land here; decodeStringArgs only calls this after its is_string
    // test has failed.
    default: found = "value"; break;
  }
  return "invalid type: " + found + ", expected a string";
}

std::string commandNotFound(const std::string& name) { return "Command " + name + " not found"; }

namespace {

bool isPathKey(const std::string& key) {
  static const char* const kKeys[] = {"path",   "paths", "oldPath", "newPath",     "fromPath",
                                      "toPath", "url",   "db",      "defaultPath", "directory"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

bool hasNul(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  // Arrays are searched element by element and recursively, which covers "paths" lists.
  if (value.is_array())
    for (const Json& item : value)
      if (hasNul(item)) return true;
  return false;
}

const std::string* findNul(const Json& args) {
  if (!args.is_object()) return nullptr;
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (isPathKey(it.key()) && hasNul(it.value())) return &it.key();
    // Every object value is searched whatever its key; the returned pointer points into the
    // request's JSON and is used at once.
    if (it.value().is_object())
      if (const std::string* key = findNul(it.value())) return key;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> nulInPathArgument(const Request& request) {
  const Json* args = std::get_if<Json>(&request.payload);
  const std::string* key = args ? findNul(*args) : nullptr;
  if (!key) return std::nullopt;
  return "invalid args `" + *key + "` for command `" + request.name + "`: " + kNulInPathArgument;
}

std::optional<std::vector<std::string>> decodeStringArgs(const Request& request,
                                                         std::initializer_list<const char*> keys) {
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const char* key : keys) {
    const std::string prefix = std::string("invalid args `") + key + "` for command `" + request.name + "`: ";
    // A bytes payload has no keys, so the first key already rejects.
    const Json* args = std::get_if<Json>(&request.payload);
    if (!args) {
      request.resolver.reject(prefix + "command " + request.name + " expected a value for key " + key +
                              " but the IPC call used a bytes payload");
      return std::nullopt;
    }
    // A payload that is JSON but not an object, such as an array, is reported as missing the key.
    const auto it = args->is_object() ? args->find(key) : args->end();
    if (!args->is_object() || it == args->end()) {
      request.resolver.reject(prefix + "command " + request.name + " missing required key " + key);
      return std::nullopt;
    }
    if (!it->is_string()) {
      request.resolver.reject(prefix + invalidTypeMessage(*it));
      return std::nullopt;
    }
    values.push_back(it->get<std::string>());
  }
  return values;
}

}  // namespace ambrel
