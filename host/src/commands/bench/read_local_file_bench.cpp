// Prints how long read_local_file takes to answer files of several sizes, and
// what the same answer would cost as a JSON array of numbers instead of bytes.
// usage: read_local_file_bench [folder for the sample files]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "commands/invoke_handler.h"
#include "framework/host_config.h"

namespace {

using namespace ambrel;
using Clock = std::chrono::steady_clock;

// Runs work meant for the main loop inline, and drops events, exit and restart, since the bench
// only needs the command's answer.
class BenchApp final : public AppContext {
 public:
  BenchApp() : config_(makeHostConfig()) {}
  const HostConfig& config() const override { return config_; }
  std::filesystem::path appConfigDir() const override { return "/tmp"; }
  void emit(const std::string&, const Json&) override {}
  void runOnMain(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  void restart() override {}

 private:
  HostConfig config_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  BenchApp app;
  // A fixed seed, so every run writes the same sample contents.
  std::mt19937 random(7);
  std::printf("%10s %14s %18s %16s\n", "size", "bytes answer", "json array answer", "json text size");
  for (const std::size_t mib : {1, 10, 50, 100}) {
    const auto file = dir / ("ambrel-bench-" + std::to_string(mib) + ".pdf");
    {
      // `mib << 20` gives the size in bytes, e.g. 10 gives 10485760.
      std::vector<char> data(mib << 20);
      for (auto& c : data) c = static_cast<char>(random());
      std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    Bytes answer;
    const auto start = Clock::now();
    // The answer arrives from another thread, so the time is measured up to the moment the
    // condition variable is woken.
    commands::invokeHandler(Request{"read_local_file", Json{{"path", file.string()}},
                                    Resolver([&](bool, Answer a) {
                                      std::lock_guard lock(mutex);
                                      // A rejection leaves `answer` empty but still sets
                                      // `answered`, so the wait ends either way.
                                      if (auto* b = std::get_if<Bytes>(&a)) answer = std::move(*b);
                                      answered = true;
                                      done.notify_all();
                                    })},
                            app);
    {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return answered; });
    }
    const auto read = Clock::now() - start;

    const auto jsonStart = Clock::now();
    Json array = Json::array();
    // Each byte becomes one JSON number, which is the alternative being priced.
    for (const auto byte : answer) array.push_back(byte);
    const std::string text = array.dump();
    // Includes the read time, so the column is the full cost of answering that way.
    const auto json = Clock::now() - jsonStart + read;

    std::printf("%7zu MiB %11.1f ms %15.1f ms %12.1f MiB\n", mib, ms(read), ms(json),
                static_cast<double>(text.size()) / (1 << 20));
    std::filesystem::remove(file);
  }
  return 0;
}
