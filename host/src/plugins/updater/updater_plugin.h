#pragma once
#include "framework/plugin.h"
#include "plugins/updater/updater.h"

namespace ambrel::plugins {

// Commands (plugin "updater"):
//   check {}                      -> null, or {rid, currentVersion, version, date, body, rawJson}
//   download {rid, event?}        -> null; progress goes to the page as events named `event`:
//                                    {event: "Started", data: {contentLength}}, {event: "Progress",
//                                    data: {chunkLength}}, {event: "Finished"}
//   install {rid}                 -> null once the verified package replaced the executable
//   download_and_install {rid, event?}
// Restarting afterwards is plugin:process|restart.
Plugin makeUpdaterPlugin(AppContext& app);
Plugin makeUpdaterPlugin(AppContext& app, updater::UpdaterOptions options);

}  // namespace ambrel::plugins
