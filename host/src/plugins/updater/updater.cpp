/*
 * Fetches an update manifest over https, compares its version with the running one, downloads the
 * offered package, checks its minisign signature and trusted comment, and writes the bytes
 * atomically over the target file. All network access goes through httpsGet, which refuses
 * non-https URLs, treats any 3xx as an error and caps the body size; statusError turns its
 * failures into one readable message. check produces the Manifest that download takes. download
 * fills the caller's vector only after both checks pass, and install writes whatever bytes it is
 * given without checking them again. The public methods report failure as a non-empty string
 * instead of throwing.
 */
#include "plugins/updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "framework/system_error.h"
#include "net/http_client.h"
#include "plugins/fs/atomic_file_writer.h"
#include "plugins/updater/minisign.h"
#include "plugins/updater/version.h"

namespace ambrel::updater {
namespace {

// Reads the /proc/self/exe link, so this depends on procfs. readlink does not NUL-terminate, so
// the string is built from the returned length n. An error or an empty link gives an empty string,
// which install reports as "cannot resolve the executable to replace".
std::string runningExecutable() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// ok() holds only for a 2xx with no error. A 404 fails through its status alone, while a 3xx fails
// through its error even though status is also set.
struct GetResult final {
  unsigned status = 0;  // 0 when no answer arrived
  std::string body;
  std::string error;    // empty when an answer arrived
  bool ok() const { return error.empty() && status >= 200 && status <= 299; }
};

GetResult httpsGet(const std::string& url, const std::string& extraCaFile, std::size_t limit,
                   const GetProgress& progress = {}) {
  GetResult result;
  net::UrlParseResult parsed = net::Url::parse(url);
  // Index 1 of the parse result holds the error text and index 0 the parsed URL.
  if (parsed.index() == 1) {
    result.error = "invalid URL: " + std::get<1>(parsed);
    return result;
  }
  net::Url target = std::get<0>(std::move(parsed));
  // download passes the manifest's package URL straight in, and nothing else vets it, so the
  // scheme is checked here as well.
  if (target.scheme() != "https") {
    result.error = "refusing non-https URL";
    return result;
  }
  // limit caps the response body, and the last two fields pass the progress callbacks through; a
  // default GetProgress passes empty functions.
  net::HttpRequest request{"GET", std::move(target), {}, {}, SIZE_MAX, true, limit, progress.started, progress.chunk};
  net::HttpResult answer = net::HttpClient::shared({extraCaFile}).sendAndWait(std::move(request));
  if (!answer.response) {
    // Only the body-limit sentinel is rewritten. For example, a 2 MiB manifest against
    // kMaxManifestSize (1048576) reads "the answer exceeds the limit of 1048576 bytes". Other
    // client errors pass through unchanged.
    result.error = answer.error == net::kBodyTooLarge
                       ? "the answer exceeds the limit of " + std::to_string(limit) + " bytes"
                       : answer.error;
    return result;
  }
  result.status = answer.response->status;
  // A 3xx keeps its status but also gets an error, so ok() fails and statusError reports the
  // redirect text rather than a bare status.
  if (result.status >= 300 && result.status <= 399) result.error = "redirects are not followed (HTTP " + std::to_string(result.status) + ")";
  result.body = std::move(answer.response->body);
  return result;
}

// The transport or redirect error comes first. Only a plain non-2xx answer falls back to the
// status, e.g. "could not fetch the update manifest: HTTP 404".
std::string statusError(const char* what, const GetResult& r) {
  if (!r.error.empty()) return std::string(what) + ": " + r.error;
  return std::string(what) + ": HTTP " + std::to_string(r.status);
}


}  // namespace

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

Updater::CheckResult Updater::check() const {
  CheckResult out;
  // Refused before any network call so that a misconfigured endpoint gets its own message.
  if (options_.endpoint.rfind("https://", 0) != 0) {
    out.error = "the update endpoint is not https";
    return out;
  }
  const GetResult r = httpsGet(options_.endpoint, options_.extraCaFile, kMaxManifestSize);
  if (!r.ok()) {
    out.error = statusError("could not fetch the update manifest", r);
    return out;
  }
  std::string error;
  // On failure, the message parseManifest leaves in error is passed on unchanged.
  auto manifest = parseManifest(r.body, options_.platformKey, error);
  if (!manifest) {
    out.error = error;
    return out;
  }
  // Only a strictly newer version is offered. An equal or older one leaves both update and error
  // empty, meaning up to date. For example, 1.2.0 against a running 1.2.0-beta compares greater
  // and is offered.
  if (compareVersions(manifest->version, options_.currentVersion) > 0) out.update = std::move(manifest);
  return out;
}

std::string Updater::download(const Manifest& update, const GetProgress& progress,
                              std::vector<std::uint8_t>& package) const {
  // Uses maxPackageSize from the options rather than the constant, so a caller can set a different
  // cap.
  GetResult r = httpsGet(update.url, options_.extraCaFile, options_.maxPackageSize, progress);
  if (!r.ok()) return statusError("could not download the update", r);
  std::vector<std::uint8_t> keyFile;
  // The key is decoded on each call, after the package has been fetched; a bad key fails the
  // download without any verification.
  if (!decodeBase64(options_.pubkey, keyFile)) return "invalid updater public key";
  std::vector<std::uint8_t> bytes(r.body.begin(), r.body.end());
  // Only bytes is used from here on, so the string copy is cleared.
  r.body = {};
  std::string comment;
  // Checks bytes against the manifest's signature with the decoded key and fills comment with the
  // trusted comment. A non-empty return is the failure reason.
  const std::string problem = verifyMinisign(
      bytes, update.signature, std::string_view(reinterpret_cast<const char*>(keyFile.data()), keyFile.size()), &comment);
  if (!problem.empty()) return problem;
  // An older signed package must not pass for the version the manifest offers.
  if (!commentNamesVersion(comment, update.version)) return "the signature does not name version " + update.version;
  package = std::move(bytes);
  return {};
}

std::string Updater::install(const std::vector<std::uint8_t>& package) const {
  const std::string target = options_.installTarget.empty() ? runningExecutable() : options_.installTarget;
  if (target.empty()) return "cannot resolve the executable to replace";
  try {
    // write and commit sit inside the try so that an exception from any writer step comes back as
    // an error string rather than escaping to the calling task.
    plugins::fs::AtomicFileWriter writer(target, 0755);
    writer.write(package.data(), package.size());
    writer.commit();
  } catch (const std::exception& error) {
    return std::string("install failed: ") + error.what();
  }
  return {};
}

}  // namespace ambrel::updater
