#pragma once
// The host's fixed configuration. Build settings come from CMake (build_settings.h).

#include <cstdint>
#include <string>

namespace ambrel {

struct WindowConfig final {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Ambrel";
  int width = 1400, height = 900;
  int minWidth = 900, minHeight = 600;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = false;
  bool shadow = true;
  bool visible = true, focus = true;
  bool transparent = false, maximized = false, fullscreen = false;
  bool dragDropEnabled = true;
  bool incognito = false;
  bool zoomHotkeysEnabled = false;
};

struct HostConfig final {
  std::string productName;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  WindowConfig window;
  // Empty in product builds; "http://localhost:1420" in development builds.
  std::string devUrl;
  std::string makerDomain;          // shell-open scope
  std::string storageHostSuffix;    // upload_file host check, begins with "."
  std::string updaterEndpoint;      // https URL of latest.json
  std::string updaterPubkey;        // base64 of a minisign public-key file
  std::string extraCaFile;          // test/dev builds: a CA the HTTP client trusts too
  bool allowAutomation = false;     // test builds: WebDriver may drive the web view
  std::uint32_t windowStateFlags = 47;
};

// Built from the build settings; the same values every call.
HostConfig makeHostConfig();

}  // namespace ambrel
