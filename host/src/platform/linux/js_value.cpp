#include "platform/linux/js_value.h"

#include <cmath>
#include <cstring>

namespace ambrel::platform {
namespace {

constexpr int kMaxDepth = 128;

struct ValueRef final {
  JSCValue* value;
  ~ValueRef() {
    if (value) g_object_unref(value);
  }
};

bool containsBinary(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value)
      if (containsBinary(item)) return true;
  }
  return false;
}

Json convert(JSCValue* value, int depth) {
  if (depth > kMaxDepth || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return nullptr;
  if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) {
    const double d = jsc_value_to_double(value);
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
      return static_cast<std::int64_t>(d);
    if (!std::isfinite(d)) return nullptr;  // as JSON.stringify writes them
    return d;
  }
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    Json out = text ? std::string(text) : std::string();
    g_free(text);
    return out;
  }
  Bytes bytes;
  if (jsBytes(value, bytes)) return Json::binary(std::move(bytes));
  if (jsc_value_is_function(value)) return nullptr;
  if (jsc_value_is_array(value)) {
    ValueRef length{jsc_value_object_get_property(value, "length")};
    const int n = jsc_value_to_int32(length.value);
    Json out = Json::array();
    for (int i = 0; i < n; ++i) {
      ValueRef item{jsc_value_object_get_property_at_index(value, static_cast<guint>(i))};
      out.push_back(convert(item.value, depth + 1));
    }
    return out;
  }
  if (jsc_value_is_object(value)) {
    Json out = Json::object();
    gchar** names = jsc_value_object_enumerate_properties(value);
    for (gchar** name = names; name && *name; ++name) {
      ValueRef item{jsc_value_object_get_property(value, *name)};
      if (jsc_value_is_undefined(item.value) || jsc_value_is_function(item.value)) continue;
      out[*name] = convert(item.value, depth + 1);
    }
    g_strfreev(names);
    return out;
  }
  return nullptr;
}

JSCValue* build(JSCContext* context, const Json& value) {
  if (value.is_binary()) return bytesToJs(context, value.get_binary());
  if (value.is_array()) {
    JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
    guint index = 0;
    for (const auto& item : value) {
      ValueRef element{build(context, item)};
      jsc_value_object_set_property_at_index(array, index++, element.value);
    }
    return array;
  }
  if (value.is_object()) {
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    for (auto it = value.begin(); it != value.end(); ++it) {
      ValueRef element{build(context, it.value())};
      jsc_value_object_set_property(object, it.key().c_str(), element.value);
    }
    return object;
  }
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return jsc_value_new_from_json(context, text.c_str());
}

}  // namespace

bool jsBytes(JSCValue* value, Bytes& out) {
  if (jsc_value_is_typed_array(value)) {
    gsize length = 0;
    const auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(value, &length));
    const gsize size = jsc_value_typed_array_get_size(value);
    out.resize(size);
    if (size) std::memcpy(out.data(), data, size);
    return true;
  }
  if (jsc_value_is_array_buffer(value)) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(value, &size));
    out.resize(size);
    if (size) std::memcpy(out.data(), data, size);
    return true;
  }
  return false;
}

Json jsToJson(JSCValue* value) { return convert(value, 0); }

JSCValue* bytesToJs(JSCContext* context, const Bytes& bytes) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bytes.size());
  if (!bytes.empty()) {
    gsize length = 0;
    void* data = jsc_value_typed_array_get_data(array, &length);
    std::memcpy(data, bytes.data(), bytes.size());
  }
  return array;
}

JSCValue* jsonToJs(JSCContext* context, const Json& value) {
  if (!containsBinary(value)) {
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return jsc_value_new_from_json(context, text.c_str());
  }
  return build(context, value);
}

}  // namespace ambrel::platform
