#pragma once
// JavaScriptCore values <-> Json. Uint8Array/ArrayBuffer become Json binary
// values and Json binary values become Uint8Array, copied in one block.

#include <jsc/jsc.h>

#include "framework/bridge.h"

namespace ambrel::platform {

// undefined and functions become null; integral numbers within 2^53 become integers.
Json jsToJson(JSCValue* value);
// A typed array or ArrayBuffer as bytes; false for anything else.
bool jsBytes(JSCValue* value, Bytes& out);
// New reference in `context`.
JSCValue* jsonToJs(JSCContext* context, const Json& value);
JSCValue* bytesToJs(JSCContext* context, const Bytes& bytes);

}  // namespace ambrel::platform
