#pragma once
// The command bridge as the framework, the own commands and the plugins see it.
// Nothing here names GTK or WebKit; the platform layer turns web-view messages
// into Requests and delivers each Resolver's answer back to the page.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ambrel {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// What a request carries: a JSON object of named arguments, or a raw byte
// payload (the page passed a Uint8Array/ArrayBuffer instead of an object).
using Payload = std::variant<Json, Bytes>;

// What the page receives on success: a JSON value, or bytes, which reach the
// page as a Uint8Array.
using Answer = std::variant<Json, Bytes>;

// The request's one-time reply channel. Copyable handle to shared state; safe to
// complete from any thread (the sink marshals to the main loop). The first
// completion wins; later ones are ignored. When the last copy goes unanswered,
// the call is rejected with kNoAnswer, so no caller waits for ever.
inline constexpr const char* kNoAnswer = "the command gave no answer";

class Resolver final {
 public:
  // ok == true: `answer` resolves the call. ok == false: the call is rejected
  // with the plain text in `answer` (a Json string).
  using Sink = std::function<void(bool ok, Answer answer)>;

  Resolver() = default;
  explicit Resolver(Sink sink);

  void resolve(Json value) const;
  void resolveBytes(Bytes bytes) const;
  void reject(std::string text) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Request final {
  std::string name;      // e.g. "read_local_file" or "plugin:sql|select"
  Payload payload;       // Json::object() when the page passed no arguments
  Resolver resolver;
};

}  // namespace ambrel
