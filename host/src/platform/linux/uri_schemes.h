#pragma once
// The app's two URL schemes on a web context: the embedded front-end and
// read-only local files for pages of the app's origin.

#include <webkit2/webkit2.h>

#include "framework/app_origin.h"
#include "framework/asset_table.h"

namespace ambrel::platform {

// `assets` and `origin` must outlive the context.
void registerUriSchemes(WebKitWebContext* context, const AssetTable* assets, const AppOrigin* origin);

}  // namespace ambrel::platform
