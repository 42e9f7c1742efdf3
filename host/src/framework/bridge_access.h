#pragma once
// Who may use the bridge: only the main frame of the app's own page. The
// platform layer gathers what it knows about a call; these decide.

#include <string>

#include "framework/app_origin.h"

namespace ambrel {

inline constexpr const char* kBridgeRefused = "the bridge answers only the app's own page";

// A byte-scheme request.
struct ByteCall final {
  std::string originHeader;  // the request's Origin ("" when it has none)
  std::string pageUrl;       // the URL the web view shows ("" when unknown)
  bool fromOwnView = false;  // sent by the app's own web view
  std::string method;
  std::string token;         // the secret from the request's path
};

// A script message of the web view's message handler.
struct ScriptMessage final {
  std::string pageUrl;
  std::string key;  // the secret the message carries
};

class BridgeAccess final {
 public:
  BridgeAccess(AppOrigin origin, std::string secret) : origin_(std::move(origin)), secret_(std::move(secret)) {}

  // A POST from the app's own view showing an app page, with the app's Origin,
  // under the secret that only the main frame's bridge script holds.
  bool allows(const ByteCall& call) const;
  // A message from an app page that carries the secret: any frame may learn
  // the handler's name, only the main frame's bridge script holds the secret.
  bool allows(const ScriptMessage& message) const;

  const std::string& secret() const { return secret_; }

 private:
  bool isSecret(const std::string& text) const;

  AppOrigin origin_;
  std::string secret_;
};

}  // namespace ambrel
