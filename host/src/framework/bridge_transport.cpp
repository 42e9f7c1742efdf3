/*
 * Runs both bridge transports. Each script message or byte-scheme call is size-checked, passed
 * through BridgeAccess, decoded into a Request and handed to the dispatcher. Its Resolver's sink
 * encodes the answer for the transport the call came in on. Byte answers to script messages are
 * kept in the shared TicketStore and fetched later through the byte scheme's answer route.
 */
#include "framework/bridge_transport.h"

namespace ambrel {
namespace {

BridgeResponse textResponse(int status, const char* text) {
  BridgeResponse response;
  response.status = status;
  response.contentType = kTextType;
  response.body.assign(text, text + std::char_traits<char>::length(text));
  return response;
}

}  // namespace

BridgeResponse bodyTooLargeResponse() { return textResponse(413, requestTooLarge(kMaxRequestBodyBytes).c_str()); }

BridgeTransport::BridgeTransport(BridgeAccess access, Dispatch dispatch)
    : access_(std::move(access)), dispatch_(std::move(dispatch)) {}

void BridgeTransport::onMessage(std::string_view text, const std::string& pageUrl, TextReply reply) {
  if (text.size() > kMaxRequestJsonBytes)
    return reply(encodeBridgeReply(false, Answer{Json(requestTooLarge(kMaxRequestJsonBytes))}));
  std::optional<BridgeMessage> decoded = decodeBridgeMessage(text);
  // Any frame that learns the handler's name can post to it; only the main
  // frame's bridge script holds the secret.
  if (!access_.allows(ScriptMessage{pageUrl, decoded ? decoded->key : ""})) {
    return reply(encodeBridgeReply(false, Answer{Json(kBridgeRefused)}));
  }
  if (!decoded) return reply(encodeBridgeReply(false, Answer{Json(kInvalidBridgeMessage)}));
  Request request{std::move(decoded->name), std::move(decoded->payload), {}};
  // The sink holds its own shared_ptr to the TicketStore, so the store outlives the transport
  // while answers are pending.
  request.resolver = Resolver([reply = std::move(reply), tickets = tickets_](bool ok, Answer answer) {
    // Bytes never travel as text: the page fetches them by their ticket.
    reply(ok && answerHoldsBytes(answer) ? encodeTicketReply(tickets->put(std::move(answer)))
                                         : encodeBridgeReply(ok, answer));
  });
  // Rejecting through the resolver means the page still gets exactly one reply.
  if (!dispatch_) return request.resolver.reject("no dispatcher");
  dispatch_(std::move(request));
}

std::optional<BridgeResponse> BridgeTransport::onByteRequest(const ByteCall& caller, std::string_view path,
                                                             std::string& callName) {
  const auto route = parseBridgePath(path);
  ByteCall checked = caller;
  // An unparsed path leaves the token empty, which access refuses, so route is set wherever it is
  // read below.
  checked.token = route ? route->token : std::string();
  if (!access_.allows(checked)) return textResponse(403, kBridgeRefused);
  if (route->route == kBridgeAnswerRoute) {
    auto answer = tickets_->take(route->rest);
    // An unknown ticket is answered with 400.
    if (!answer) return textResponse(400, kInvalidBridgeMessage);
    return encodeBridgeResponse(true, std::move(*answer));
  }
  if (route->route != kBridgeCallRoute) return textResponse(400, kInvalidBridgeMessage);
  // The call's name is the percent-decoded rest; the platform reads the body and then calls
  // onByteCall.
  callName = route->rest;
  return std::nullopt;
}

void BridgeTransport::onByteCall(const std::string& callName, std::optional<Bytes> body, BodyReply reply) {
  if (body && body->size() > kMaxRequestBodyBytes) return reply(bodyTooLargeResponse());
  // The header length is read from the first four bytes, so an oversized header is refused with
  // 413 before any parsing.
  if (const auto header = body ? frameHeaderSize(*body) : std::nullopt; header && *header > kMaxRequestJsonBytes)
    return reply(textResponse(413, requestTooLarge(kMaxRequestJsonBytes).c_str()));
  // An unread body and a malformed frame are both answered with 400.
  std::optional<Payload> payload = body ? decodeBridgeFrame(std::move(*body)) : std::nullopt;
  if (!payload) return reply(textResponse(400, kInvalidBridgeMessage));
  Request call{callName, std::move(*payload), {}};
  call.resolver = Resolver([reply = std::move(reply)](bool ok, Answer answer) {
    reply(encodeBridgeResponse(ok, std::move(answer)));
  });
  if (!dispatch_) return call.resolver.reject("no dispatcher");
  dispatch_(std::move(call));
}

}  // namespace ambrel
