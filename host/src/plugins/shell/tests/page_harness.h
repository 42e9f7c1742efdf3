/*
 * runPageScript writes the script and page into a fresh mkdtemp directory. It runs
 * page_harness.cjs under node with jsdom's path, redirects its output into out.json, reads that
 * file, then deletes the directory.
 */
#pragma once
// Runs a page script in a real DOM (jsdom under node) and answers what the
// harness recorded; skips the test when node or jsdom is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrel::testing {

inline std::filesystem::path jsdomModule() {
  return std::filesystem::path(AMBREL_SOURCE_ROOT) / "node_modules" / "jsdom";
}

inline bool pageHarnessAvailable() {
  // Available only when node starts and jsdom is installed under the source root's node_modules.
  return std::system("node --version > /dev/null 2>&1") == 0 && std::filesystem::exists(jsdomModule());
}

inline nlohmann::json runPageScript(const std::string& script, const std::string& html) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-page-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  std::ofstream(dir / "script.js") << script;
  std::ofstream(dir / "page.html") << html;
  const std::filesystem::path harness =
      std::filesystem::path(AMBREL_SOURCE_ROOT) / "host/src/plugins/shell/tests/page_harness.cjs";
  // Each path is wrapped in single quotes for the shell.
  const std::string command = "node '" + harness.string() + "' '" + jsdomModule().string() + "' '" +
                              (dir / "script.js").string() + "' '" + (dir / "page.html").string() + "' > '" +
                              (dir / "out.json").string() + "'";
  const int rc = std::system(command.c_str());
  std::ifstream in(dir / "out.json");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(dir);
  EXPECT_EQ(rc, 0) << command;
  // Parsing does not throw: unparsable output yields a discarded value, which callers see as not
  // an object.
  return nlohmann::json::parse(text.str(), nullptr, false);
}

}  // namespace ambrel::testing
