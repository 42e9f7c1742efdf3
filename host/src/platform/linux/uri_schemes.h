#pragma once
// The app's URL schemes on a web context: the embedded front-end, read-only
// local files for pages of the app's origin, and the bridge's byte scheme.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/app_origin.h"
#include "framework/asset_table.h"
#include "framework/bridge.h"

namespace ambrel::platform {

// `assets` and `origin` must outlive the context; `openLocalFile` opens what
// the local-file scheme may serve (MainWindowOptions::openLocalFile).
void registerUriSchemes(WebKitWebContext* context, const AssetTable* assets, const AppOrigin* origin,
                        std::function<int(const std::string&)> openLocalFile);

// The one byte range a request's Range header asks of a file of `size` bytes,
// as [first, last]: none when it asks for no single byte range (the whole file
// is answered), unsatisfiable when it starts past the end (416).
enum class RangeKind { None, Satisfiable, Unsatisfiable };
RangeKind parseRange(SoupMessageHeaders* headers, guint64 size, guint64& first, guint64& last);

// The byte scheme of the bridge; `handler` checks who asks.
void registerBridgeScheme(WebKitWebContext* context, WebKitURISchemeRequestCallback handler, gpointer data);

// Answers `request` with `body` (no copy) and the given status and content type.
void finishWithBytes(WebKitURISchemeRequest* request, int status, const std::string& contentType, Bytes body,
                     const std::string& allowOrigin);

}  // namespace ambrel::platform
