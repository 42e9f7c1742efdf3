#pragma once
// A desktop session of its own for launch tests: the default application for
// PDFs, folders and https links is a recorder script that writes the item it
// was given to a file, so tests see exactly what was opened without starting
// real applications. Set up before any GIO call of the process (a gtest
// environment does it).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ambrel::testing {

class LaunchRecorder final : public ::testing::Environment {
 public:
  static LaunchRecorder* instance;

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-launch-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const auto data = root_ / "data";
    const auto system = root_ / "system";
    const auto config = root_ / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(system);
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(launched());
    // The system's MIME database only; no system applications.
    std::filesystem::create_directory_symlink("/usr/share/mime", system / "mime");

    const auto script = root_ / "record";
    std::ofstream(script) << "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/launched\"\n"
                             "printf '%s' \"$1\" > \"$out/.$$\" && mv \"$out/.$$\" \"$out/$$.txt\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::ofstream(data / "applications" / "ambrel-record-file.desktop")
        << "[Desktop Entry]\nType=Application\nName=Record file\nNoDisplay=true\n"
        << "Exec=" << script.string() << " %f\n"
        << "MimeType=application/pdf;inode/directory;\n";
    std::ofstream(data / "applications" / "ambrel-record-uri.desktop")
        << "[Desktop Entry]\nType=Application\nName=Record URI\nNoDisplay=true\n"
        << "Exec=" << script.string() << " %u\n"
        << "MimeType=x-scheme-handler/https;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "application/pdf=ambrel-record-file.desktop\n"
                                               "inode/directory=ambrel-record-file.desktop\n"
                                               "x-scheme-handler/https=ambrel-record-uri.desktop\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
    // No session bus: the file manager is never asked.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path launched() const { return root_ / "launched"; }

  // The items launched so far, waiting (bounded) until at least `count` arrived.
  std::vector<std::string> waitFor(std::size_t count) const {
    std::vector<std::string> items;
    for (int i = 0; i < 1000; ++i) {
      items = read();
      if (items.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return items;
  }

  std::vector<std::string> read() const {
    std::vector<std::string> items;
    for (const auto& entry : std::filesystem::directory_iterator(launched())) {
      const auto name = entry.path().filename().string();
      if (name.empty() || name.front() == '.') continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      items.push_back(text.str());
    }
    return items;
  }

  void clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(launched())) std::filesystem::remove(entry.path());
  }

 private:
  std::filesystem::path root_;
};

// Registered once per test program that includes this header, before main runs.
inline LaunchRecorder* LaunchRecorder::instance =
    static_cast<LaunchRecorder*>(::testing::AddGlobalTestEnvironment(new LaunchRecorder));

}  // namespace ambrel::testing
