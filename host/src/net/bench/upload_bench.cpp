// Prints figures for upload_file against the loopback HTTPS test server and for
// URL parsing. Figures only: nothing here passes or fails.
//   upload_bench [MiB per file = 8] [uploads = 24] [in flight = 6]

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "commands/upload_file.h"
#include "net/tests/support/test_https_server.h"
#include "net/url.h"

using namespace ambrel;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock duration to fractional seconds.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ru_maxrss is the peak resident size so far, in KiB on Linux. It never falls, so a later reading
// includes every earlier peak.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void benchParse() {
  const std::string url =
      "https://bucket.storage.localhost/uploads/2026/12/Sheet%20A-101.pdf?X-Amz-Algorithm=AWS4-HMAC-SHA256"
      "&X-Amz-Credential=AKIAEXAMPLE%2F20261215%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20261215T120000Z"
      "&X-Amz-Expires=900&X-Amz-SignedHeaders=content-type%3Bhost&X-Amz-Signature=0123456789abcdef";
  const int rounds = 100000;
  std::size_t total = 0;
  const auto start = Clock::now();
  // Summing the href lengths uses each result; std::get throws if parse returned an error instead
  // of a Url.
  for (int i = 0; i < rounds; ++i) total += std::get<net::Url>(net::Url::parse(url)).href().size();
  const double elapsed = seconds(Clock::now() - start);
  std::printf("url parse+serialise: %d x %zu chars in %.3f s = %.2f us each (%zu)\n", rounds, url.size(), elapsed,
              elapsed / rounds * 1e6, total / rounds);
  const std::string idn = "https://bücher.storage.localhost/k";
  const auto idnStart = Clock::now();
  // The IDN host runs a tenth as many rounds; total keeps adding across both loops.
  for (int i = 0; i < rounds / 10; ++i) total += std::get<net::Url>(net::Url::parse(idn)).href().size();
  const double idnElapsed = seconds(Clock::now() - idnStart);
  std::printf("url parse with IDN host: %.2f us each\n", idnElapsed / (rounds / 10) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for an argument that is not a number.
  const int mib = argc > 1 ? std::atoi(argv[1]) : 8;
  const int uploads = argc > 2 ? std::atoi(argv[2]) : 24;
  const int inFlight = argc > 3 ? std::atoi(argv[3]) : 6;

  benchParse();

  net::testing::TestHttpsServer server;
  // Every request to /bench gets a 200 reply with an empty body.
  server.setReply("/bench", net::testing::CannedReply{200, "", {}});
  const auto file = std::filesystem::temp_directory_path() / "ambrel-upload-bench.pdf";
  {
    // The file is mib blocks of 1 MiB; leaving this scope closes the stream, so the file is
    // complete before any upload reads it.
    std::string block(1 << 20, 'x');
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < mib; ++i) out << block;
  }
  HostConfig config;
  // The suffix and the extra CA file let uploads reach the loopback server's storage host and
  // accept its certificate.
  config.storageHostSuffix = ".storage.localhost";
  config.extraCaFile = net::testing::TestHttpsServer::caFile();
  FileScope scope;
  scope.allowTree("/");
  const std::string url = server.url("bucket.storage.localhost", "/bench?X-Amz-Signature=ab%2Fcd");

  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, finished = 0, failed = 0;
  const long rssBefore = peakRssKiB();
  const auto start = Clock::now();
  // launch counts an upload as started before calling uploadFile. The resolver runs whenever the
  // upload ends: it counts finished and failed uploads under the mutex and wakes the loop.
  auto launch = [&] {
    ++started;
    Resolver resolver([&](bool ok, Answer) {
      std::lock_guard lock(mutex);
      ++finished;
      if (!ok) ++failed;
      changed.notify_all();
    });
    commands::uploadFile(Request{"upload_file", Json{{"path", file.string()}, {"url", url}, {"contentType", "application/pdf"}},
                                 resolver},
                         config, scope);
  };
  {
    std::unique_lock lock(mutex);
    while (finished < uploads) {
      // At most inFlight uploads are open at once. With 24 uploads and 6 in flight, six start
      // together, and each finish lets one more start until all 24 have started.
      while (started < uploads && started - finished < inFlight) {
        // The mutex is released during launch so that a resolver answering within the call can
        // take it.
        lock.unlock();
        launch();
        lock.lock();
      }
      // Sleeps until a resolver reports a finished upload, then rechecks both counts.
      changed.wait(lock);
    }
  }
  const double elapsed = seconds(Clock::now() - start);
  std::filesystem::remove(file);
  // Throughput is uploads × mib over the elapsed time: for example, 24 × 8 MiB in 4 s is 48 MiB/s.
  std::printf("upload_file: %d x %d MiB, %d in flight: %.2f s, %.1f MiB/s, %d failed, %zu connections\n", uploads,
              mib, inFlight, elapsed, uploads * mib / elapsed, failed, server.connections());
  std::printf("peak RSS: %ld MiB before, %ld MiB after (includes the test server, which keeps every body it received)\n", rssBefore / 1024,
              peakRssKiB() / 1024);
  return 0;
}
