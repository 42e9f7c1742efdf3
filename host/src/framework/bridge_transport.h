#pragma once
// The bridge's two transports without the web view: script messages (JSON
// text, answers as text or a ticket) and the byte scheme (raw frames, answers
// as bodies). The platform layer hands over what arrives, with the facts the
// access policy needs, and sends back what comes out; it marshals the replies
// to its main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/bridge.h"
#include "framework/bridge_access.h"
#include "framework/bridge_codec.h"
#include "framework/ticket_store.h"

namespace ambrel {

// The refusal (413) of a byte-scheme body over kMaxRequestBodyBytes; the
// platform answers it as soon as a body being read passes the limit.
BridgeResponse bodyTooLargeResponse();

class BridgeTransport final {
 public:
  using Dispatch = std::function<void(Request)>;
  // Each runs at most once, on the thread that completed the call.
  using TextReply = std::function<void(std::string text)>;
  using BodyReply = std::function<void(BridgeResponse response)>;

  BridgeTransport(BridgeAccess access, Dispatch dispatch);

  const BridgeAccess& access() const { return access_; }

  // A script message from the page showing `pageUrl`; one over
  // kMaxRequestJsonBytes is refused undecoded.
  void onMessage(std::string_view text, const std::string& pageUrl, TextReply reply);

  // A byte-scheme request for `path` ("/<secret>/<route>/<rest>"). Answers at
  // once (a refusal, or a held answer fetched by its ticket), or nullopt when
  // it is a call whose body must be read first; `callName` then names it.
  std::optional<BridgeResponse> onByteRequest(const ByteCall& caller, std::string_view path, std::string& callName);
  // The body of that call (nullopt when it could not be read). The platform
  // stops reading past kMaxRequestBodyBytes: a longer body is refused (413).
  void onByteCall(const std::string& callName, std::optional<Bytes> body, BodyReply reply);

  // The page loads another document: the old one's answers are gone.
  void documentChanged() { tickets_->clear(); }

 private:
  BridgeAccess access_;
  Dispatch dispatch_;
  std::shared_ptr<TicketStore> tickets_ = std::make_shared<TicketStore>();
};

}  // namespace ambrel
