/*
 * Decides whether a bridge call came from the app's own page. Both kinds of call need an app page
 * URL and the secret; a byte-scheme call also needs the app's view, its Origin and POST.
 */
#include "framework/bridge_access.h"

namespace ambrel {

bool BridgeAccess::isSecret(const std::string& text) const {
  // An empty secret matches nothing, so every call is refused.
  if (secret_.empty() || text.size() != secret_.size()) return false;
  unsigned char differ = 0;  // the same time for every wrong guess of one length
  for (std::size_t i = 0; i < text.size(); ++i) differ |= static_cast<unsigned char>(text[i] ^ secret_[i]);
  return differ == 0;
}

bool BridgeAccess::allows(const ByteCall& call) const {
  return call.fromOwnView && !call.originHeader.empty() && call.originHeader == origin_.origin() &&
         !call.pageUrl.empty() && origin_.isAppUrl(call.pageUrl) && call.method == "POST" && isSecret(call.token);
}

bool BridgeAccess::allows(const ScriptMessage& message) const {
  return !message.pageUrl.empty() && origin_.isAppUrl(message.pageUrl) && isSecret(message.key);
}

}  // namespace ambrel
