#pragma once
// Absolute URLs parsed and serialised by the rules of the WHATWG URL Standard
// (no base URL: a relative text fails).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace ambrel::net {

inline constexpr const char* kEmptyHost = "empty host";
inline constexpr const char* kInvalidIdn = "invalid international domain name";
inline constexpr const char* kInvalidPort = "invalid port number";
inline constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
inline constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
inline constexpr const char* kInvalidDomainCharacter = "invalid domain character";
inline constexpr const char* kRelativeWithoutBase = "relative URL without a base";
inline constexpr const char* kUrlTooLong = "URLs more than 4 GB are not supported";

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

class Url;
// Either the parsed URL or one of the failure texts above.
using UrlParseResult = Result<Url>;

class Url final {
 public:
  static UrlParseResult parse(std::string_view input);

  const std::string& scheme() const { return scheme_; }
  bool isSpecial() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host ("example.com", "127.0.0.1", "[::1]", "" for an empty
  // file host); nullopt when the URL has no host.
  const std::optional<std::string>& host() const { return host_; }
  std::optional<HostKind> hostKind() const { return hostKind_; }
  // The host as a resolver takes it: IPv6 without brackets.
  std::string hostForConnection() const;
  // nullopt when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  std::optional<std::uint16_t> portOrDefault() const;
  // "/a/b" (segments joined), or the opaque path of e.g. "mailto:".
  std::string path() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  std::string href() const;

 private:
  friend class UrlParser;
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<HostKind> hostKind_;
  std::optional<std::uint16_t> port_;
  bool opaquePath_ = false;
  std::string opaque_;                // when opaquePath_
  std::vector<std::string> segments_;  // otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The scheme's default port, or nullopt (non-special schemes and "file").
std::optional<std::uint16_t> defaultPort(std::string_view scheme);

}  // namespace ambrel::net
