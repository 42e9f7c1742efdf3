/*
 * Exposes the Updater as the "updater" plugin's check, download, download_and_install and install
 * commands, each settling its request's resolver from a blocking task or at once on bad input. One
 * State is shared by all command closures and holds the Updater and a mutex-guarded map from
 * handle ids to staged updates. check allocates the next id and stores the manifest, download adds
 * the verified package, and install reads that package back. The mutex is held only around map
 * access, never across network or disk work. A rid is found in the map only after a check on this
 * plugin instance has offered an update.
 */
#include "plugins/updater/updater_plugin.h"

#include <map>
#include <memory>
#include <mutex>

#include "framework/host_config.h"
#include "framework/system_error.h"
#include "framework/tasks.h"

namespace ambrel::plugins {
namespace {

// package stays null until a download for this handle succeeds; the install command tests that to
// refuse an update that was never downloaded.
struct Staged {
  updater::Manifest manifest;
  std::shared_ptr<const std::vector<std::uint8_t>> package;  // set once downloaded and verified
};

// Held through a shared_ptr captured by every command and task, so it stays alive while a spawned
// task is still running after its command returned.
struct State {
  explicit State(updater::UpdaterOptions options) : updater(std::move(options)) {}
  updater::Updater updater;
  std::mutex mutex;
  std::map<std::int64_t, Staged> handles;
  // Ids start at 1 and only increase, and no shown code erases entries, so each check that offers
  // an update gets a fresh handle.
  std::int64_t nextRid = 1;
};

// Null when the payload does not hold Json.
const Json* args(const Request& r) { return std::get_if<Json>(&r.payload); }

// Only an integer "rid" counts. A float such as 1.0, a string or missing args give nullopt, which
// each command rejects with its own message.
std::optional<std::int64_t> ridOf(const Request& r) {
  const Json* a = args(r);
  if (!a || !a->is_object() || !a->contains("rid") || !(*a)["rid"].is_number_integer()) return std::nullopt;
  return (*a)["rid"].get<std::int64_t>();
}

// A missing or non-string event gives an empty string, which turns progress events off.
std::string eventOf(const Request& r) {
  const Json* a = args(r);
  if (!a || !a->is_object()) return {};
  const auto it = a->find("event");
  return it != a->end() && it->is_string() ? it->get<std::string>() : std::string();
}

void runDownload(AppContext& app, const std::shared_ptr<State>& state, std::int64_t rid, const std::string& event,
                 bool installAfter, const Resolver& resolver) {
  updater::Manifest manifest;
  {
    // The manifest is copied out under the lock so the task can work without holding it. An
    // unknown rid is rejected here, before anything is spawned.
    std::lock_guard lock(state->mutex);
    const auto it = state->handles.find(rid);
    if (it == state->handles.end()) {
      resolver.reject("unknown update handle");
      return;
    }
    manifest = it->second.manifest;
  }
  updater::GetProgress progress;
  if (!event.empty()) {
    // The callbacks capture app by reference and event by value, so app must outlive the download.
    progress.started = [&app, event](std::uint64_t length) {
      app.emit(event, Json{{"event", "Started"}, {"data", {{"contentLength", length}}}});
    };
    progress.chunk = [&app, event](std::size_t length) {
      app.emit(event, Json{{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
    };
  }
  tasks::spawnBlocking(
      [&app, state, rid, event, installAfter, resolver, manifest, progress] {
        // Held by shared_ptr so the same verified bytes can be staged in the handle and installed
        // later without a copy.
        auto package = std::make_shared<std::vector<std::uint8_t>>();
        const std::string error = state->updater.download(manifest, progress, *package);
        if (!error.empty()) {
          resolver.reject(error);
          return;
        }
        // Sent only after verification succeeds, so a bad signature ends with a rejection and no
        // Finished event.
        if (!event.empty()) app.emit(event, Json{{"event", "Finished"}});
        {
          std::lock_guard lock(state->mutex);
          // The lock is taken again only for the write. If the entry is missing, nothing is
          // staged, but installAfter still installs the local copy.
          const auto it = state->handles.find(rid);
          if (it != state->handles.end()) it->second.package = package;
        }
        if (installAfter) {
          const std::string installError = state->updater.install(*package);
          if (!installError.empty()) {
            resolver.reject(installError);
            return;
          }
        }
        resolver.resolve(nullptr);
      },
      [resolver] { resolver.reject(kBackgroundTaskFailed); });
}

}  // namespace

Plugin makeUpdaterPlugin(AppContext& app, updater::UpdaterOptions options) {
  auto state = std::make_shared<State>(std::move(options));
  Plugin plugin{"updater", {}, {}, {}, {}};

  plugin.commands.push_back({"check", [state](Request request) {
    tasks::spawnBlocking(
        [state, resolver = request.resolver] {
          auto result = state->updater.check();
          if (!result.error.empty()) {
            resolver.reject(result.error);
            return;
          }
          if (!result.update) {
            resolver.resolve(nullptr);
            return;
          }
          std::int64_t rid;
          // Copied before locking so the reply below is built from this copy after the lock is
          // released.
          const updater::Manifest m = *result.update;
          {
            std::lock_guard lock(state->mutex);
            rid = state->nextRid++;
            // Staged with a null package, so install on this rid is refused until a download
            // succeeds.
            state->handles[rid] = Staged{m, nullptr};
          }
          // rawJson is reparsed with exceptions disabled, so malformed manifest text cannot throw
          // while the reply is built.
          resolver.resolve(Json{{"rid", rid},
                                {"currentVersion", state->updater.options().currentVersion},
                                {"version", m.version},
                                {"date", m.pubDate},
                                {"body", m.notes},
                                {"rawJson", Json::parse(m.rawJson, nullptr, false)}});
        },
        [resolver = request.resolver] { resolver.reject(kBackgroundTaskFailed); });
  }});

  // app is captured by reference, so it must outlive the plugin's commands.
  plugin.commands.push_back({"download", [&app, state](Request request) {
    const auto rid = ridOf(request);
    if (!rid) return request.resolver.reject("invalid args `rid` for command `download`");
    runDownload(app, state, *rid, eventOf(request), false, request.resolver);
  }});

  plugin.commands.push_back({"download_and_install", [&app, state](Request request) {
    const auto rid = ridOf(request);
    if (!rid) return request.resolver.reject("invalid args `rid` for command `download_and_install`");
    runDownload(app, state, *rid, eventOf(request), true, request.resolver);
  }});

  plugin.commands.push_back({"install", [state](Request request) {
    const auto rid = ridOf(request);
    if (!rid) return request.resolver.reject("invalid args `rid` for command `install`");
    std::shared_ptr<const std::vector<std::uint8_t>> package;
    {
      // Copying the shared_ptr under the lock keeps the bytes alive for the task even if the entry
      // is later replaced.
      std::lock_guard lock(state->mutex);
      const auto it = state->handles.find(*rid);
      if (it == state->handles.end()) return request.resolver.reject("unknown update handle");
      package = it->second.package;
    }
    if (!package) return request.resolver.reject("the update has not been downloaded");
    tasks::spawnBlocking(
        [state, package, resolver = request.resolver] {
          const std::string error = state->updater.install(*package);
          if (error.empty()) resolver.resolve(nullptr);
          else resolver.reject(error);
        },
        [resolver = request.resolver] { resolver.reject(kBackgroundTaskFailed); });
  }});

  return plugin;
}

// installTarget is left empty, so the running executable is replaced, and maxPackageSize keeps its
// default kMaxPackageSize.
Plugin makeUpdaterPlugin(AppContext& app) {
  const HostConfig& c = app.config();
  return makeUpdaterPlugin(app, updater::UpdaterOptions{c.updaterEndpoint, c.updaterPubkey, c.version, c.extraCaFile,
                                                        updater::currentPlatformKey(), {}});
}

}  // namespace ambrel::plugins
