/*
 * Gathers facts about the running Linux system. currentOsInfo sets fixed platform strings and
 * takes the machine and kernel release from uname. It then lets the first readable os-release file
 * override the version through osReleaseVersion.
 */
#include "plugins/os/os_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ambrel::plugins {

std::optional<std::string> osReleaseVersion(const std::string& osRelease) {
  std::istringstream lines(osRelease);
  std::string line;
  while (std::getline(lines, line)) {
    constexpr std::string_view kKey = "VERSION_ID=";
    if (!line.starts_with(kKey)) continue;
    std::string value = line.substr(kKey.size());
    // Quotes are stripped only when both ends carry the same mark, so VERSION_ID="12" gives 12 and
    // VERSION_ID='3.19' gives 3.19.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> localeTag(const std::string& posixName) {
  // Everything from the first '.' or '@' on is dropped: "sr_RS.UTF-8@latin" gives "sr_RS" and then
  // "sr-RS", while "C.UTF-8" reduces to "C" and yields nullopt.
  std::string name = posixName.substr(0, posixName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::optional<std::string> currentLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first set, non-empty variable decides even when it maps to nullopt, so LC_ALL=C hides
    // LANG.
    if (value && *value) return localeTag(value);
  }
  return std::nullopt;
}

std::string hostName() {
  char buffer[256] = {};
  // The buffer is zeroed and one byte is held back, so the result stays terminated even if the
  // name fills the space.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return "";
  return buffer;
}

OsInfo currentOsInfo() {
  OsInfo info;
  info.eol = "\n";
  info.platform = "linux";
  info.family = "unix";
  info.osType = "linux";
  info.exeExtension = "";
  struct utsname uts {};
  if (::uname(&uts) == 0) {
    info.arch = uts.machine;
    info.version = uts.release;
  }
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    if (auto version = osReleaseVersion(text.str())) info.version = *version;
    // Only the first file that opens is read; if it has no VERSION_ID, uname's kernel release
    // stays.
    break;
  }
  return info;
}

}  // namespace ambrel::plugins
