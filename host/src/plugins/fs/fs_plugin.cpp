/*
 * Registers the fs plugin's commands, each a handler that checks its path arguments on the calling
 * thread and then runs the file operation on the blocking pool. withPaths calls paths, which
 * rejects a relative or unpermitted path at once. onPool then moves the request into shared
 * ownership, runs the work and resolves with its Json or Bytes, or rejects with any exception's
 * text. Options and data are parsed inside the work, so their BadArgs errors reject through the
 * same catch. The work keeps a pointer to the app's file scope, which must outlive every queued
 * task.
 */
#include "plugins/fs/fs_plugin.h"

#include <memory>

#include "framework/args.h"
#include "framework/system_error.h"
#include "framework/tasks.h"
#include "plugins/fs/file_operations.h"
#include "plugins/fs/fs_error.h"

namespace ambrel::plugins {
namespace {

using fs::FsError;

// A separate type for malformed arguments; onPool catches it as a std::exception and rejects with
// its text.
class BadArgs final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string badArg(const Request& request, const char* key, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + request.name + "`: " + reason;
}

// A path argument and what the command does with it.
struct PathKey final {
  const char* key;
  FileAccess access;
};

// The string arguments `keys`, each an absolute path that `scope` permits for
// its access (a first check by name; the work checks again on what it opens);
// nullopt once rejected.
std::optional<std::vector<std::string>> paths(const Request& request, const FileScope& scope,
                                              std::initializer_list<PathKey> keys) {
  const PathKey* key = keys.begin();
  // Handles one key or the first two; the values come back in key order, so index i below pairs
  // each path with its access.
  auto values = keys.size() == 1 ? decodeStringArgs(request, {key[0].key}) : decodeStringArgs(request, {key[0].key, key[1].key});
  if (!values) return std::nullopt;
  for (const auto& path : *values) {
    // Every value must be absolute before any scope check; the first relative one rejects with its
    // own text.
    if (path.empty() || path.front() != '/') {
      request.resolver.reject(fs::kNotAbsolute + path);
      return std::nullopt;
    }
  }
  std::size_t i = 0;
  for (const auto& each : keys) {
    // Paths are checked in key order; the first refused one rejects with kPathNotAllowed and no
    // work is run.
    if (!scope.permits((*values)[i++], each.access)) {
      request.resolver.reject(kPathNotAllowed);
      return std::nullopt;
    }
  }
  return values;
}

// An integer from 0 to `max` (the page's numbers arrive signed or unsigned).
bool inRange(const Json& value, std::int64_t max) {
  // Unsigned JSON numbers are compared as uint64 so large values do not wrap; signed ones must lie
  // in 0..max. With max 4095, 420 passes while -1 and 4096 fail.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max);
  return value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= max;
}

const Json& options(const Request& request) {
  // Missing or null options share one static empty object, so every flag falls back to its
  // default.
  static const Json none = Json::object();
  const Json& args = std::get<Json>(request.payload);
  const auto it = args.find("options");
  if (it == args.end() || it->is_null()) return none;
  if (!it->is_object()) throw BadArgs(badArg(request, "options", "expected an object"));
  return *it;
}

bool flag(const Request& request, const char* key, bool fallback) {
  const Json& given = options(request);
  const auto it = given.find(key);
  // A null flag counts as absent.
  if (it == given.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw BadArgs(badArg(request, "options", std::string("`") + key + "` must be a boolean"));
  return it->get<bool>();
}

std::optional<mode_t> modeOption(const Request& request) {
  const Json& given = options(request);
  const auto it = given.find("mode");
  if (it == given.end() || it->is_null()) return std::nullopt;
  if (!inRange(*it, 07777)) {
    throw BadArgs(badArg(request, "options", "`mode` must be a permission number"));
  }
  // The range was checked above, so reading the value as int64 and narrowing it to mode_t keeps it
  // intact.
  return static_cast<mode_t>(it->get<std::int64_t>());
}

fs::WriteOptions writeOptions(const Request& request) {
  fs::WriteOptions result;
  result.append = flag(request, "append", false);
  result.create = flag(request, "create", true);
  result.createNew = flag(request, "createNew", false);
  result.mode = modeOption(request);
  return result;
}

// The bytes of `data`: a binary value (a Uint8Array from the page, moved out
// of the request) or an array of numbers 0..255.
Bytes takeBytes(Request& request) {
  Json& args = std::get<Json>(request.payload);
  const auto it = args.find("data");
  if (it == args.end()) throw BadArgs(badArg(request, "data", "missing required key data"));
  // A binary value is moved out of the request and left empty there, so the bytes can be taken
  // only once.
  if (it->is_binary()) return Bytes(std::move(static_cast<std::vector<std::uint8_t>&>(it->get_binary())));
  if (!it->is_array()) throw BadArgs(badArg(request, "data", "expected bytes"));
  Bytes bytes;
  bytes.reserve(it->size());
  for (const Json& value : *it) {
    // Each number must be an integer from 0 to 255; 256, -1 or 1.5 rejects the whole array.
    if (!inRange(value, 255)) throw BadArgs(badArg(request, "data", "expected bytes"));
    bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
  }
  return bytes;
}

// Runs `work` on the blocking pool; it answers with what it returns, and any
// FsError (or other failure) rejects with its text.
template <typename Work>
void onPool(Request request, Work work) {
  // Shared so that both the work and the failure callback can reach the one request and its
  // resolver.
  auto shared = std::make_shared<Request>(std::move(request));
  tasks::spawnBlocking(
      [shared, work = std::move(work)]() mutable {
        const Resolver& resolver = shared->resolver;
        try {
          auto answer = work(*shared);
          // Bytes answers go out as binary; all other answers go out as JSON.
          if constexpr (std::is_same_v<decltype(answer), Bytes>) {
            resolver.resolveBytes(std::move(answer));
          } else {
            resolver.resolve(std::move(answer));
          }
        } catch (const std::exception& error) {
          // Any exception, FsError or BadArgs alike, rejects with its what() text.
          resolver.reject(error.what());
        }
      },
      [shared] { shared->resolver.reject(kBackgroundTaskFailed); });
}

// Decodes the paths on the calling thread (bad arguments reject at once), then
// hands them to `work` on the pool.
template <typename Work>
void withPaths(const FileScope* scope, Request request, std::initializer_list<PathKey> keys, Work work) {
  // Paths are checked before the request is moved, so a rejection answers on this thread and no
  // task is spawned.
  auto decoded = paths(request, *scope, keys);
  if (!decoded) return;
  onPool(std::move(request), [scope, decoded = std::move(*decoded), work = std::move(work)](Request& r) mutable {
    return work(*scope, r, decoded);
  });
}

using Paths = std::vector<std::string>;

void writeBytes(const FileScope* scope, Request request) {
  withPaths(scope, std::move(request), {{"path", FileAccess::Write}}, [](const FileScope& s, Request& r, const Paths& p) {
    const fs::WriteOptions options = writeOptions(r);
    // Options are parsed before the bytes are taken, so a bad option rejects without moving the
    // data out.
    const Bytes bytes = takeBytes(r);
    fs::writeFile(s, p[0], bytes.data(), bytes.size(), options);
    return Json(nullptr);
  });
}

void writeText(const FileScope* scope, Request request) {
  withPaths(scope, std::move(request), {{"path", FileAccess::Write}}, [](const FileScope& s, Request& r, const Paths& p) {
    const fs::WriteOptions options = writeOptions(r);
    const Json& args = std::get<Json>(r.payload);
    const auto it = args.find("data");
    if (it == args.end() || !it->is_string()) throw BadArgs(badArg(r, "data", "expected a string"));
    const auto& text = it->get_ref<const std::string&>();
    // The string's bytes are written as they are, without a UTF-8 check.
    fs::writeFile(s, p[0], reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), options);
    return Json(nullptr);
  });
}

}  // namespace

Plugin makeFsPlugin(AppContext& app) {
  Plugin plugin;
  plugin.name = "fs";
  plugin.commands = {
      {"exists",
       [&app](Request request) {
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::Query}}, [](const FileScope& s, Request&, const Paths& p) { return Json(fs::pathExists(s, p[0])); });
       }},
      {"rename",
       [&app](Request request) {
         // Both paths need rename access; renamePath checks them again on the real paths.
         withPaths(&app.fileScope(), std::move(request), {{"oldPath", FileAccess::Rename}, {"newPath", FileAccess::Rename}}, [](const FileScope& s, Request&, const Paths& p) {
           fs::renamePath(s, p[0], p[1]);
           return Json(nullptr);
         });
       }},
      {"mkdir",
       [&app](Request request) {
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::MakeFolder}}, [](const FileScope& s, Request& r, const Paths& p) {
           fs::makeDirectory(s, p[0], flag(r, "recursive", false), modeOption(r));
           return Json(nullptr);
         });
       }},
      {"write_file", [&app](Request request) { writeBytes(&app.fileScope(), std::move(request)); }},
      {"write_text_file", [&app](Request request) { writeText(&app.fileScope(), std::move(request)); }},
      {"read_file",
       [&app](Request request) {
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::Read}}, [](const FileScope& s, Request&, const Paths& p) { return fs::readFile(s, p[0]); });
       }},
      {"read_text_file",
       [&app](Request request) {
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::Read}}, [](const FileScope& s, Request&, const Paths& p) {
           const Bytes bytes = fs::readFile(s, p[0]);
           // Invalid UTF-8 in the file becomes U+FFFD, so the answer is always a valid JSON
           // string.
           return Json(fs::validUtf8(std::string(bytes.begin(), bytes.end())));
         });
       }},
      {"stat",
       [&app](Request request) {
         // stat follows links (true); lstat below reports the link itself.
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::Query}}, [](const FileScope& s, Request&, const Paths& p) { return fs::statPath(s, p[0], true); });
       }},
      {"lstat",
       [&app](Request request) {
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::Query}}, [](const FileScope& s, Request&, const Paths& p) { return fs::statPath(s, p[0], false); });
       }},
      {"remove",
       [&app](Request request) {
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::Remove}}, [](const FileScope& s, Request& r, const Paths& p) {
           fs::removePath(s, p[0], flag(r, "recursive", false));
           return Json(nullptr);
         });
       }},
      {"copy_file",
       [&app](Request request) {
         // The source needs only read access and the destination write access.
         withPaths(&app.fileScope(), std::move(request), {{"fromPath", FileAccess::Read}, {"toPath", FileAccess::Write}}, [](const FileScope& s, Request&, const Paths& p) {
           fs::copyFile(s, p[0], p[1]);
           return Json(nullptr);
         });
       }},
      {"read_dir",
       [&app](Request request) {
         withPaths(&app.fileScope(), std::move(request), {{"path", FileAccess::List}}, [](const FileScope& s, Request&, const Paths& p) { return fs::readDirectory(s, p[0]); });
       }},
  };
  return plugin;
}

}  // namespace ambrel::plugins
