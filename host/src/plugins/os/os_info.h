#pragma once
// Facts about the running system, as the os plugin reports them.

#include <optional>
#include <string>

namespace ambrel::plugins {

struct OsInfo final {
  std::string eol;            // "\n"
  std::string platform;       // "linux"
  std::string family;         // "unix"
  std::string osType;         // "linux"
  std::string arch;           // "x86_64", "aarch64", ...
  std::string version;        // the distribution's version, else the kernel release
  std::string exeExtension;   // ""
};

OsInfo currentOsInfo();

// BCP 47 tag from a POSIX locale name ("en_US.UTF-8" -> "en-US"); nullopt for
// "C", "POSIX" or an empty name.
std::optional<std::string> localeTag(const std::string& posixName);
// The locale in effect for messages (LC_ALL, LC_MESSAGES, LANG).
std::optional<std::string> currentLocale();

// VERSION_ID of an os-release text, nullopt when absent.
std::optional<std::string> osReleaseVersion(const std::string& osRelease);

std::string hostName();

}  // namespace ambrel::plugins
