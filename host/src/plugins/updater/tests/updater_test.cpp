/*
 * Tests the updater: version ordering, minisign verification against signatures made by the
 * minisign command-line tool, and the plugin's check, download and install commands against a
 * local HTTPS server. Keys makes a fresh key pair in a temporary folder for each instance.
 * ReleaseServer serves in-memory files and redirects from a GLib loop on its own thread. testCerts
 * makes the server certificate and CA once per process. The UpdaterFlow fixture sets up an old
 * target file, a signed package of about 300 KB and a manifest for "linux-test", and each test
 * builds a plugin whose options point at these.
 */
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "framework/host_config.h"
#include "plugins/updater/minisign.h"
#include "plugins/updater/updater_plugin.h"
#include "plugins/updater/version.h"
#include "testing/plugin_harness.h"
#include "testing/temp_folder.h"
#include "testing/test_app.h"

namespace fs = std::filesystem;
using namespace ambrel;

namespace {

// Reads the whole file in binary mode; a missing file gives "".
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Output is discarded; the std::system status is returned, and 0 means the command succeeded.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A minisign key pair and signatures made with Debian's minisign.
struct Keys {
  ambrel::testing::TempFolder folder;
  // Members initialise in declaration order, so `folder` must come before the paths derived from
  // it.
  fs::path dir = folder.path();
  fs::path pub = dir / "key.pub", sec = dir / "key.sec";
  // Generates a key pair without a password, so sign() needs no input.
  Keys() { EXPECT_EQ(run("minisign -G -W -f -p " + pub.string() + " -s " + sec.string()), 0); }
  // The trusted comment names the version the package is offered as.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& version = "0.7.0") const {
    // The signature goes next to the file with a .minisig suffix, and -l makes the legacy form.
    // The trusted comment ends with "version:<version>", which commentNamesVersion matches as one
    // word.
    const fs::path sig = file.string() + ".minisig";
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec.string() + " -m " + file.string() +
                  " -x " + sig.string() + " -t 'ambrel test version:" + version + "'"),
              0);
    return readText(sig);
  }
  std::string publicKeyFile() const { return readText(pub); }
};

// Manifest signatures and the plugin's public key are both carried base64-encoded, so the tests
// encode the raw file text.
std::string base64(const std::string& raw) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
  std::string out(b);
  g_free(b);
  return out;
}

struct Outcome {
  bool ok = false;
  Json value;
};

// A reply whose answer is not JSON becomes a null Json.
Outcome call(Plugin& plugin, const std::string& command, Json args) {
  const ambrel::testing::Reply reply = ambrel::testing::callCommand(plugin, command, std::move(args));
  return Outcome{reply.ok, std::holds_alternative<Json>(reply.answer) ? reply.json() : Json()};
}

// An HTTPS server on loopback with the stand-in's test certificate, on its own thread.
class ReleaseServer final {
 public:
  // The server's thread owns its context, loop and server. The constructor waits on `ready`, which
  // is captured by reference, so the port is known and `ready` is still alive when set_value runs.
  explicit ReleaseServer(const fs::path& certDir) {
    std::promise<void> ready;
    thread_ = std::thread([this, certDir, &ready] {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      GError* error = nullptr;
      GTlsCertificate* cert = g_tls_certificate_new_from_files((certDir / "server.pem").c_str(),
                                                               (certDir / "server.key").c_str(), &error);
      server_ = soup_server_new("tls-certificate", cert, nullptr);
      g_object_unref(cert);
      soup_server_add_handler(server_, nullptr, &ReleaseServer::handle, this, nullptr);
      // Port 0 lets the system pick a free port. Only IPv4 is used, and url() reaches it through
      // "localhost".
      soup_server_listen_local(server_, 0, static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY), &error);
      GSList* uris = soup_server_get_uris(server_);
      port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      ready.set_value();
      g_main_loop_run(loop_);
      g_object_unref(server_);
      g_main_context_pop_thread_default(context_);
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
    });
    ready.get_future().wait();
  }
  ~ReleaseServer() {
    // The quit is queued onto the server thread's own context, where its loop runs. join then
    // waits for that thread to release the server, loop and context.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
    thread_.join();
  }
  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(body);
  }
  // `path` answers 302 with this Location.
  void redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex_);
    redirects_[path] = std::move(location);
  }
  std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(port_) + path; }

 private:
  // Runs on the server thread; the lock guards the maps that serve() and redirect() change from
  // the test thread. A path listed in both maps redirects.
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* s = static_cast<ReleaseServer*>(self);
    std::lock_guard lock(s->mutex_);
    if (const auto moved = s->redirects_.find(path); moved != s->redirects_.end()) {
      soup_server_message_set_redirect(msg, 302, moved->second.c_str());
      return;
    }
    const auto it = s->files_.find(path);
    if (it == s->files_.end()) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    // SOUP_MEMORY_COPY copies the body, so the map entry can change once the lock is released.
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, it->second.data(), it->second.size());
  }
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> redirects_;
};

// Made once per process; the directory is named by pid so that concurrent test processes do not
// share it.
fs::path testCerts() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("ambrel-updater-certs-" + std::to_string(getpid()));
    EXPECT_EQ(run("bash " AMBREL_SOURCE_ROOT "/tools/standin/make-certs.sh " + d.string()), 0);
    return d;
  }();
  return dir;
}

}  // namespace

TEST(UpdaterVersion, OrdersVersions) {
  struct Case { const char* a; const char* b; int sign; };
  // Covers a missing trailing zero, numeric rather than text order (0.10 after 0.9), a pre-release
  // below its release, and an ignored leading "v" and "+build" suffix.
  const Case cases[] = {
      {"0.6.1", "0.6.1", 0},   {"0.6", "0.6.0", 0},          {"0.7.0", "0.6.1", 1},
      {"0.10.0", "0.9.9", 1},  {"0.6.1", "0.6.1-beta", 1},   {"0.6.2-beta", "0.6.1", 1},
      {"1.0.0-alpha", "1.0.0-beta", -1}, {"v1.2.3", "1.2.3", 0}, {"1.2.3+build7", "1.2.3", 0},
  };
  for (const auto& c : cases) {
    const int r = updater::compareVersions(c.a, c.b);
    // (r > 0) - (r < 0) folds any result to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(UpdaterSignature, VerifiesMinisignSignatures) {
  // otherKeys gives a different key id, for the mismatch case.
  Keys keys, otherKeys;
  const fs::path file = keys.dir / "package.bin";
  writeText(file, "new executable bytes");
  const auto data = bytesOf("new executable bytes");

  EXPECT_EQ(updater::verifyMinisign(data, keys.sign(file), keys.publicKeyFile()), "");
  EXPECT_EQ(updater::verifyMinisign(data, keys.sign(file, /*legacy=*/true), keys.publicKeyFile()), "");
  EXPECT_EQ(updater::verifyMinisign(bytesOf("new executable byteZ"), keys.sign(file), keys.publicKeyFile()),
            "signature verification failed");
  EXPECT_EQ(updater::verifyMinisign(data, keys.sign(file), otherKeys.publicKeyFile()), "signature made with another key");

  std::string forgedComment = keys.sign(file);
  const auto at = forgedComment.find("ambrel test");
  // Overwrites the 6 characters of "ambrel" in the trusted comment line with text of the same
  // length. The data signature still passes, and the global signature fails.
  forgedComment.replace(at, 6, "evil!!");
  EXPECT_EQ(updater::verifyMinisign(data, forgedComment, keys.publicKeyFile()), "signature verification failed");
  // "garbage" is a single line, fewer than the four a .minisig needs.
  EXPECT_EQ(updater::verifyMinisign(data, "garbage", keys.publicKeyFile()), "invalid signature file");
}

class UpdaterFlow : public ::testing::Test {
 protected:
  Keys keys;
  ReleaseServer server{testCerts()};
  ambrel::testing::TestApp app{HostConfig{}, {}};
  fs::path target = keys.dir / "ambrel";
  // The package is larger than the 100000-byte cap used below and than one 64 KiB read, so the
  // download sends several Progress events.
  std::string package = std::string("#!/bin/sh\necho new build\n") + std::string(300000, 'x');

  void SetUp() override {
    writeText(target, "old build");
    const fs::path pkgFile = keys.dir / "ambrel-0.7.0";
    writeText(pkgFile, package);
    server.serve("/ambrel-0.7.0", package);
    // The package is signed with the default trusted comment naming 0.7.0, matching the manifest
    // version.
    publishManifest("0.7.0", keys.sign(pkgFile));
  }
  void publishManifest(const std::string& version, const std::string& signature) {
    const Json manifest = {{"version", version},
                           {"notes", "Faster exports"},
                           {"pub_date", "2026-12-01T00:00:00Z"},
                           {"platforms", {{"linux-test", {{"url", server.url("/ambrel-0.7.0")}, {"signature", base64(signature)}}}}}};
    server.serve("/latest.json", manifest.dump());
  }
  // The options set the current version to 0.6.1, the platform to "linux-test" and this fixture's
  // target file. They also pass the test CA file, which UntrustedServerFailsTheCheck leaves empty.
  Plugin plugin(std::size_t maxPackageSize = updater::kMaxPackageSize, const std::string& endpoint = "/latest.json") {
    return plugins::makeUpdaterPlugin(
        app, updater::UpdaterOptions{server.url(endpoint), base64(keys.publicKeyFile()), "0.6.1",
                                     (testCerts() / "ca.pem").string(), "linux-test", target.string(), maxPackageSize});
  }
  // Publishes the same 0.7.0 manifest, but with a package URL chosen by the test.
  void publishPackageAt(const std::string& url, const std::string& signature) {
    const Json manifest = {{"version", "0.7.0"},
                           {"notes", ""},
                           {"pub_date", "2026-12-01T00:00:00Z"},
                           {"platforms", {{"linux-test", {{"url", url}, {"signature", base64(signature)}}}}}};
    server.serve("/latest.json", manifest.dump());
  }
  // check, then download_and_install: the rejection text, or "" when it went through.
  std::string checkAndInstall(Plugin& p) {
    const Outcome checked = call(p, "check", Json::object());
    // A refused command carries its message as a JSON string.
    if (!checked.ok) return checked.value.get<std::string>();
    const Outcome result = call(p, "download_and_install", {{"rid", checked.value["rid"]}});
    return result.ok ? "" : result.value.get<std::string>();
  }
};

TEST_F(UpdaterFlow, ChecksDownloadsAndInstallsAVerifiedPackage) {
  Plugin p = plugin();
  const Outcome checked = call(p, "check", Json::object());
  ASSERT_TRUE(checked.ok) << checked.value;
  EXPECT_EQ(checked.value["version"], "0.7.0");
  EXPECT_EQ(checked.value["currentVersion"], "0.6.1");
  EXPECT_EQ(checked.value["body"], "Faster exports");
  const Json rid = checked.value["rid"];

  // download without install; its progress is emitted under the given event name and recorded in
  // app.emitted.
  const Outcome downloaded = call(p, "download", {{"rid", rid}, {"event", "update-progress"}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  EXPECT_EQ(readText(target), "old build") << "download alone must not install";
  {
    std::lock_guard lock(app.mutex);
    // At least Started, one Progress and Finished are emitted.
    ASSERT_GE(app.emitted.size(), 3u);
    EXPECT_EQ(app.emitted.front().second["event"], "Started");
    EXPECT_EQ(app.emitted.front().second["data"]["contentLength"], package.size());
    EXPECT_EQ(app.emitted.back().second["event"], "Finished");
    std::size_t total = 0;
    for (auto& [name, payload] : app.emitted)
      if (payload["event"] == "Progress") total += payload["data"]["chunkLength"].get<std::size_t>();
    // The Progress chunk lengths add up to exactly the package size.
    EXPECT_EQ(total, package.size());
  }

  const Outcome installed = call(p, "install", {{"rid", rid}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(readText(target), package);
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The installed file must be executable by its owner.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(UpdaterFlow, NoUpdateWhenTheManifestIsNotNewer) {
  publishManifest("0.6.1", keys.sign(keys.dir / "ambrel-0.7.0"));
  Plugin p = plugin();
  const Outcome checked = call(p, "check", Json::object());
  ASSERT_TRUE(checked.ok) << checked.value;
  // A manifest that is not newer still succeeds, but its answer is null.
  EXPECT_TRUE(checked.value.is_null());
}

TEST_F(UpdaterFlow, TamperedPackageIsRefusedAndNothingIsWritten) {
  server.serve("/ambrel-0.7.0", package + "tampered");
  Plugin p = plugin();
  const Outcome checked = call(p, "check", Json::object());
  ASSERT_TRUE(checked.ok);
  const Outcome result = call(p, "download_and_install", {{"rid", checked.value["rid"]}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.value, "signature verification failed");
  EXPECT_EQ(readText(target), "old build");
  // After a failed download, install with the same rid is refused too, and the target is
  // unchanged.
  EXPECT_FALSE(call(p, "install", {{"rid", checked.value["rid"]}}).ok);
  EXPECT_EQ(readText(target), "old build");
}

TEST_F(UpdaterFlow, UntrustedServerFailsTheCheck) {
  Plugin p = plugins::makeUpdaterPlugin(
      app, updater::UpdaterOptions{server.url("/latest.json"), base64(keys.publicKeyFile()), "0.6.1", "", "linux-test",
                                   target.string()});
  const Outcome checked = call(p, "check", Json::object());
  EXPECT_FALSE(checked.ok);
  // With no extra CA, the local certificate is unknown to the system store, so fetching the
  // manifest fails.
  EXPECT_NE(checked.value.get<std::string>().find("could not fetch the update manifest"), std::string::npos);
}

TEST_F(UpdaterFlow, AnOlderSignedPackageIsNotTakenForTheOfferedVersion) {
  const fs::path old = keys.dir / "ambrel-0.6.0";
  writeText(old, package);
  // The signature is valid, but its trusted comment names 0.6.0 while the manifest offers 0.7.0.
  publishManifest("0.7.0", keys.sign(old, false, "0.6.0"));
  Plugin p = plugin();
  EXPECT_EQ(checkAndInstall(p), "the signature does not name version 0.7.0");
  EXPECT_EQ(readText(target), "old build");

  EXPECT_TRUE(updater::commentNamesVersion("timestamp:1 file:ambrel version:0.7.0", "0.7.0"));
  EXPECT_TRUE(updater::commentNamesVersion("0.7.0", "0.7.0"));
  // Covers a longer version, a shorter version, a foreign prefix, a version with no "version:"
  // tag, and an empty comment.
  for (const char* comment : {"version:0.7.01", "version:0.7", "xversion:0.7.0", "ambrel 0.7.0", ""})
    EXPECT_FALSE(updater::commentNamesVersion(comment, "0.7.0")) << comment;
}

TEST_F(UpdaterFlow, RedirectsAreNeverFollowed) {
  // A manifest that moved (even to https) is not fetched from its new place.
  server.redirect("/moved.json", server.url("/latest.json"));
  // The plugin's manifest URL points at a path that answers 302.
  Plugin moved = plugin(updater::kMaxPackageSize, "/moved.json");
  const std::string manifestError = checkAndInstall(moved);
  EXPECT_NE(manifestError.find("could not fetch the update manifest"), std::string::npos) << manifestError;
  EXPECT_NE(manifestError.find("302"), std::string::npos) << manifestError;

  // A package URL that redirects to http is not downloaded.
  server.redirect("/pkg", "http://127.0.0.1:9/ambrel-0.7.0");
  publishPackageAt(server.url("/pkg"), keys.sign(keys.dir / "ambrel-0.7.0"));
  Plugin p = plugin();
  const std::string error = checkAndInstall(p);
  EXPECT_NE(error.find("could not download the update"), std::string::npos) << error;
  EXPECT_NE(error.find("302"), std::string::npos) << error;
  EXPECT_EQ(readText(target), "old build");
}

TEST_F(UpdaterFlow, APackageOverTheSizeCapFailsWithAMessage) {
  // A cap of 100000 is smaller than the package, so the download fails.
  Plugin p = plugin(/*maxPackageSize=*/100000);
  const std::string error = checkAndInstall(p);
  EXPECT_EQ(error, "could not download the update: the answer exceeds the limit of 100000 bytes");
  EXPECT_EQ(readText(target), "old build");
  // The same package under a cap it fits goes through.
  Plugin roomy = plugin(package.size());
  EXPECT_EQ(checkAndInstall(roomy), "");
}
