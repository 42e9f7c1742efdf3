#pragma once
// Scripts the host injects at document start into the main frame of its page.

#include <string>

namespace ambrel {

// The attribute the page puts on the elements that move the window.
inline constexpr const char* kDragRegionAttribute = "data-drag-region";

// Defines window.__AMBREL__ = frozen {invoke(cmd, args) -> Promise, fileUrl(path)}.
// `handlerName` is the web view's script-message handler, which carries calls
// without bytes; calls with bytes, and answers holding bytes, go over the byte
// scheme under the secret `bridgeToken` (see bridge_codec.h). A rejection is
// always a plain string.
std::string bridgeScript(const std::string& handlerName, const std::string& bridgeToken);

// A primary-button press directly on an element marked with the drag-region
// attribute starts moving the window; a double press toggles maximize.
std::string dragRegionScript();

// Ctrl+Shift+I toggles the developer tools.
std::string devtoolsKeyScript();

}  // namespace ambrel
