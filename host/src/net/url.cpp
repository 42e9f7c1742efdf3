/*
 * Parses absolute URL text, with no base URL, into a Url and serialises it back. Url::parse trims
 * blanks and controls, drops tabs and newlines, decodes UTF-8 into code points and hands them to
 * UrlParser. UrlParser runs a state machine over the code points and fills the Url's scheme,
 * userinfo, host and host kind, port, path segments or opaque path, query and fragment. States
 * often step the pointer back so the next state re-reads the same code point. Hosts go through
 * parseHost (IPv6, opaque, IPv4 or IDNA domain), and every failure is returned as one of the k*
 * error strings.
 */
#include "net/url.h"


#include <idn2.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "framework/percent_encoding.h"
#include "net/utf8.h"

namespace ambrel::net {
namespace {

// Lies above every Unicode code point; at() returns it for any position outside the input, and
// states test for it to finish their token.
constexpr char32_t kEof = 0xFFFFFFFF;

bool isAsciiAlpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isAsciiHexDigit(char32_t c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Lowercases only A–Z by adding 32, leaving other code points, non-ASCII included, untouched.
char32_t asciiLower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Assumes a hex digit has already been checked; 'B' and 'b' both give 11.
int hexValue(char32_t c) {
  if (isAsciiDigit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(asciiLower(c) - 'a' + 10);
}

// Percent-encode sets, as predicates over code points.
bool inC0ControlSet(char32_t c) { return c <= 0x1F || c > 0x7E; }
// Each set extends the one before it: fragment and query start from the C0 control set, path adds
// to query, and userinfo adds to path.
bool inFragmentSet(char32_t c) {
  return inC0ControlSet(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool inQuerySet(char32_t c) {
  return inC0ControlSet(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// The special-scheme query set adds only the apostrophe, which is why https escapes "it's" and
// foo: keeps it.
bool inSpecialQuerySet(char32_t c) { return inQuerySet(c) || c == '\''; }
bool inPathSet(char32_t c) {
  return inQuerySet(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
bool inUserinfoSet(char32_t c) {
  return inPathSet(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// Turns the code point into UTF-8 and appends it unchanged when it is outside `set`, or else
// appends each byte as uppercase %XX; a space in the path set becomes "%20", and a two-byte
// character becomes two escapes.
void percentEncode(std::string& out, char32_t c, bool (*set)(char32_t)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string bytes = encodeUtf8(c);
  if (!set(c)) {
    out += bytes;
    return;
  }
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}


// Code points no host may contain; opaque hosts are checked against this list only.
bool isForbiddenHostCodePoint(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// Domains forbid more than other hosts: every C0 control, "%" and DEL as well.
bool isForbiddenDomainCodePoint(char32_t c) {
  return isForbiddenHostCodePoint(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Only these six schemes get authority slashes, backslash handling, default ports and domain
// parsing; all others are parsed as non-special.
bool isSpecialScheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Always returns at least one part, keeping empty ones: "" gives [""], and "a..b." gives ["a", "",
// "b", ""].
std::vector<std::string_view> splitOnDot(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser; values saturate above 2^32 (anything that large fails anyway).
std::optional<std::uint64_t> parseIpv4Number(std::string_view s) {
  // "0x" or "0X" selects hex and a leading 0 selects octal, so "0177" is 127, while "0" alone
  // stays decimal. A bare "0x" leaves nothing and yields 0, and a digit invalid for the radix,
  // like 9 in "09", fails.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  if (s.empty()) return 0;
  // Capping at 2^40 keeps value * 16 + digit inside 64 bits, and the cap is still above every
  // limit parseIpv4 checks against, which is at most 2^32.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16 && isAsciiHexDigit(c)) digit = hexValue(c);
    else if (radix == 10 && isAsciiDigit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

// Looks at the last label, skipping one trailing empty label: "1.2.3.4." and "foo.0x" count as
// ending in a number, "example.com." does not, and "." gives false.
bool endsInANumber(std::string_view s) {
  auto parts = splitOnDot(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool allDigits = !last.empty();
  for (char c : last) allDigits = allDigits && isAsciiDigit(static_cast<unsigned char>(c));
  if (allDigits) return true;
  return parseIpv4Number(last).has_value();
}

// Every number but the last must fit a byte, and the last must be below 256 raised to (5 minus the
// part count). With two parts, "127.1" puts 127 in the top byte and lets 1 fill the low three
// bytes, giving 127.0.0.1. An empty middle part, as in "1..2", fails.
std::optional<std::uint32_t> parseIpv4(std::string_view s) {
  auto parts = splitOnDot(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = parseIpv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // One part may take 2^32 values, two parts 2^24, three 2^16 and four 2^8; more than four parts
  // was rejected above.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // Leading numbers fill bytes from the top down; the last number was already added as the low
  // bytes.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serializeIpv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

// Fills eight 16-bit pieces and notes in `compress` which piece index follows "::". Each piece
// takes up to four hex digits, so a fifth digit is then followed by neither ":" nor the end and
// fails. A "." switches to a dotted IPv4 tail. After the loop the pieces written after "::" are
// swapped to the end; "1::2" goes from [1,2,0,...] to [1,0,0,0,0,0,0,2].
std::optional<std::array<std::uint16_t, 8>> parseIpv6(const std::u32string& input) {
  std::array<std::uint16_t, 8> address{};
  int pieceIndex = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : kEof; };

  // A leading colon is only valid as "::", which leaves piece 0 zero and marks compression from
  // piece 1.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++pieceIndex;
  }
  while (at(pointer) != kEof) {
    if (pieceIndex == 8) return std::nullopt;
    // A colon here means the previous piece's colon was the first half of "::"; a second "::"
    // fails.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Reads the hex digits of one piece, stopping after four.
    while (length < 4 && isAsciiHexDigit(at(pointer))) {
      value = value * 0x10 + hexValue(at(pointer));
      ++pointer;
      ++length;
    }
    // The digits just read belong to an IPv4 tail, so the pointer rewinds to re-read them as
    // decimal, and two free pieces must remain.
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (at(pointer) != kEof) {
        std::optional<unsigned> ipv4Piece;
        if (numbersSeen > 0) {
          if (at(pointer) == '.' && numbersSeen < 4) ++pointer;
          else return std::nullopt;
        }
        if (!isAsciiDigit(at(pointer))) return std::nullopt;
        while (isAsciiDigit(at(pointer))) {
          const unsigned number = at(pointer) - '0';
          if (!ipv4Piece) ipv4Piece = number;
          else if (*ipv4Piece == 0) return std::nullopt;
          else ipv4Piece = *ipv4Piece * 10 + number;
          if (*ipv4Piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two dotted numbers make one piece, e.g. 192 then 168 give 192 * 256 + 168, which
        // serialises as c0a8. Leading zeros ("01") and values over 255 fail.
        address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + *ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    // A colon must be followed by more input; a trailing single colon, as in "1:", fails.
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[pieceIndex] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  // Without "::" all eight pieces must have been written, so seven pieces fail.
  if (compress) {
    int swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }
  return address;
}

// A run must be longer than bestLength, which starts at 1, so single zeros are never compressed;
// the strict comparison keeps the first of two equal runs. [1,0,0,2,0,0,0,3] compresses the run at
// index 4 and gives "[1:0:0:2::3]".
std::string serializeIpv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  // Pieces are written in lowercase hex without leading zeros.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // At index 0 the marker needs both colons; elsewhere the previous piece already wrote one.
    // ignore0 then skips the zeros of the run, so all zeros give "[::]".
    if (i == bestStart) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// UTS #46 ToASCII, non-transitional, without STD3 rules; the ASCII fast path of
// the standard ("domain to ASCII" with beStrict false).
std::variant<std::string, std::string> domainToAscii(const std::string& domain) {
  // Returns index 0 with the ASCII domain or index 1 with an error text. An all-ASCII domain with
  // no label starting "xn--" in any case is only lowercased. Punycode labels and any non-ASCII go
  // to libidn2, so those labels are validated.
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  if (ascii) {
    bool punycodeLabel = false;
    for (std::string_view label : splitOnDot(domain))
      punycodeLabel = punycodeLabel || (label.size() >= 4 && (label[0] | 0x20) == 'x' &&
                                        (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-');
    // OR-ing 0x20 above lowercases the letters x and n for the comparison, so "XN--" is caught
    // too.
    if (!punycodeLabel) {
      std::string lower = domain;
      for (char& c : lower) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
      return std::variant<std::string, std::string>(std::in_place_index<0>, lower);
    }
  }
  char* out = nullptr;
  // libidn2 allocates `out` with malloc, hence std::free on both the failure and the success path.
  const int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) {
    std::free(out);
    return std::variant<std::string, std::string>(std::in_place_index<1>, kInvalidIdn);
  }
  std::string result(out);
  std::free(out);
  return std::variant<std::string, std::string>(std::in_place_index<0>, result);
}

// The host text as it will be serialised, with the kind that decided its parsing.
struct ParsedHost final {
  std::string text;
  HostKind kind;
};
using HostResult = std::variant<ParsedHost, std::string>;

// Forbidden code points fail, and the rest are escaped with the C0 control set, so "Ü" becomes
// "%C3%9C"; a "%" already present is kept.
HostResult parseOpaqueHost(const std::u32string& input) {
  std::string out;
  for (char32_t c : input) {
    if (isForbiddenHostCodePoint(c)) return kInvalidDomainCharacter;
    percentEncode(out, c, inC0ControlSet);
  }
  return ParsedHost{out, HostKind::Opaque};
}

// Bracketed input must end in "]" and is parsed as IPv6 without the brackets. Non-special schemes
// take the opaque path. Otherwise the host is percent-decoded, checked for NUL, converted to
// ASCII, checked for forbidden characters and, if it ends in a number, parsed as IPv4.
HostResult parseHost(const std::u32string& input, bool isOpaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return kInvalidIpv6;
    const auto address = parseIpv6(input.substr(1, input.size() - 2));
    if (!address) return kInvalidIpv6;
    return ParsedHost{serializeIpv6(*address), HostKind::Ipv6};
  }
  if (isOpaque) return parseOpaqueHost(input);
  std::string utf8;
  for (char32_t c : input) utf8 += encodeUtf8(c);
  // Re-encoding to UTF-8 lets percent escapes be decoded as bytes, so "B%C3%BCcher" decodes to the
  // same text as the literal name, and invalid bytes become replacement characters.
  const std::string domain = decodeUtf8Lossy(percentDecode(utf8));
  if (domain.empty()) return kEmptyHost;
  // idn2_to_ascii_8z takes a NUL-terminated string, so a decoded NUL would silently cut the domain
  // short; it is rejected first.
  if (domain.find('\0') != std::string::npos) return kInvalidDomainCharacter;
  auto ascii = domainToAscii(domain);
  if (ascii.index() == 1) return std::get<1>(ascii);
  const std::string& asciiDomain = std::get<0>(ascii);
  if (asciiDomain.empty()) return kEmptyHost;
  for (unsigned char c : asciiDomain)
    if (isForbiddenDomainCodePoint(c)) return kInvalidDomainCharacter;
  // A domain ending in a number must be a valid IPv4 address or it fails; it is never kept as a
  // name.
  if (endsInANumber(asciiDomain)) {
    const auto ipv4 = parseIpv4(asciiDomain);
    if (!ipv4) return kInvalidIpv4;
    return ParsedHost{serializeIpv4(*ipv4), HostKind::Ipv4};
  }
  return ParsedHost{asciiDomain, HostKind::Domain};
}

// Exactly two code points, a letter then ":" or, unless normalizedOnly, "|".
bool isWindowsDriveLetter(const std::u32string& s, bool normalizedOnly = false) {
  return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || (!normalizedOnly && s[1] == '|'));
}
bool isNormalizedWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && isAsciiAlpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Only the UTF-32 side is lowercased, so `ascii` must be given in lowercase; "%2E" then matches
// "%2e".
bool equalsIgnoreCase(const std::u32string& s, std::string_view ascii) {
  if (s.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (asciiLower(s[i]) != static_cast<unsigned char>(ascii[i])) return false;
  return true;
}
// Path segments reach these checks with percent escapes left as typed, since "%" is not in the
// path set, so "%2e" is seen here.
bool isSingleDot(const std::u32string& s) { return equalsIgnoreCase(s, ".") || equalsIgnoreCase(s, "%2e"); }
bool isDoubleDot(const std::u32string& s) {
  return equalsIgnoreCase(s, "..") || equalsIgnoreCase(s, ".%2e") || equalsIgnoreCase(s, "%2e.") ||
         equalsIgnoreCase(s, "%2e%2e");
}

}  // namespace

// The basic URL parser's state machine, without a base URL or state override.
class UrlParser final {
 public:
  // Each parser runs once: run() moves url_ out when it succeeds.
  explicit UrlParser(std::u32string input) : input_(std::move(input)) {}

  // Each pass reads the code point at pointer_, or kEof past the end, and dispatches on the state;
  // a state that decrements pointer_ makes the next state read the same code point. The loop ends
  // after the pass at pointer_ == size, so kEof is handled at least once, and again by any state
  // that steps back on it.
  UrlParseResult run() {
    enum class State {
      SchemeStart, Scheme, NoScheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes,
      PathOrAuthority, Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path,
      OpaquePath, Query, Fragment
    };
    State state = State::SchemeStart;
    std::u32string buffer;
    bool atSignSeen = false, insideBrackets = false, passwordTokenSeen = false;
    // On a slash (a backslash too when `backslash`) moves to `onSlash`; else `c` starts the path.
    const auto slashOrPath = [&](char32_t c, bool backslash, State onSlash) {
      if (c == '/' || (backslash && c == '\\')) {
        state = onSlash;
      } else {
        state = State::Path;
        --pointer_;
      }
    };

    // Kept as a member so at(), the lambda above and the rewinds in Authority all share one
    // position.
    for (pointer_ = 0;; ++pointer_) {
      const char32_t c = at(pointer_);
      const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input_.size());
      switch (state) {
        case State::SchemeStart:
          if (isAsciiAlpha(c)) {
            buffer += asciiLower(c);
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            --pointer_;
          }
          break;

        // On ":" the buffered lowercase scheme is committed. Non-special schemes followed by "/"
        // skip that slash, and the rest become opaque paths like "mailto:". Any other character
        // means the text had no scheme at all.
        case State::Scheme:
          if (isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
            buffer += asciiLower(c);
          } else if (c == ':') {
            for (char32_t s : buffer) url_.scheme_ += static_cast<char>(s);
            buffer.clear();
            // file: is checked before isSpecial() because it is special but uses its own states.
            if (url_.scheme_ == "file") {
              state = State::File;
            } else if (url_.isSpecial()) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(pointer_ + 1) == '/') {
              state = State::PathOrAuthority;
              ++pointer_;
            } else {
              url_.opaquePath_ = true;
              state = State::OpaquePath;
            }
          } else {
            // Setting -1 makes the loop's increment restart at 0; NoScheme then fails at once,
            // because there is no base URL to resolve against.
            buffer.clear();
            state = State::NoScheme;
            pointer_ = -1;
          }
          break;

        case State::NoScheme:
          return std::string(kRelativeWithoutBase);

        // Consumes "//" when both slashes are present and otherwise re-reads the character, so
        // "https:h/p" still reaches the authority.
        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(pointer_ + 1) == '/') ++pointer_;
          else --pointer_;
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --pointer_;
          }
          break;

        case State::PathOrAuthority:
          slashOrPath(c, false, State::Authority);
          break;

        // Everything up to "@" is userinfo: the first ":" switches from username to password. At
        // the end of the authority the pointer rewinds so Host re-reads the text after the last
        // "@".
        case State::Authority:
          if (c == '@') {
            // An earlier "@" belongs to the userinfo, so it is put back in front of the next chunk
            // as %40; "a@b@h" gives username "a%40b".
            if (atSignSeen) buffer = U"%40" + buffer;
            atSignSeen = true;
            for (char32_t cp : buffer) {
              if (cp == ':' && !passwordTokenSeen) {
                passwordTokenSeen = true;
                continue;
              }
              percentEncode(passwordTokenSeen ? url_.password_ : url_.username_, cp, inUserinfoSet);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.isSpecial() && c == '\\')) {
            if (atSignSeen && buffer.empty()) return std::string(kEmptyHost);
            // Moves back over the buffered text plus the current character; the loop increment
            // then lands on the first host character.
            pointer_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer += c;
          }
          break;

        // Brackets are tracked so the colons inside an IPv6 literal do not start the port.
        case State::Host:
          if (c == ':' && !insideBrackets) {
            if (buffer.empty()) return std::string(kEmptyHost);
            if (auto error = setHost(buffer, !url_.isSpecial())) return *error;
            buffer.clear();
            state = State::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.isSpecial() && c == '\\')) {
            --pointer_;
            if (url_.isSpecial() && buffer.empty()) return std::string(kEmptyHost);
            if (buffer.empty()) {
              clearHost();
            } else if (auto error = setHost(buffer, !url_.isSpecial())) {
              return *error;
            }
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') insideBrackets = true;
            if (c == ']') insideBrackets = false;
            buffer += c;
          }
          break;

        // Only digits are collected; any other character before the port's end fails, as "8a"
        // does.
        case State::Port:
          if (isAsciiDigit(c)) {
            buffer += c;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.isSpecial() && c == '\\')) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char32_t d : buffer) {
                // Checking after every digit keeps the value at most 65535 * 10 + 9, so a 20-digit
                // port fails without overflowing.
                port = port * 10 + (d - '0');
                if (port > 65535) return std::string(kInvalidPort);
              }
              const auto fallback = defaultPort(url_.scheme_);
              if (fallback && *fallback == port) url_.port_.reset();
              else url_.port_ = static_cast<std::uint16_t>(port);
              buffer.clear();
            }
            state = State::PathStart;
            --pointer_;
          } else {
            return std::string(kInvalidPort);
          }
          break;

        case State::File:
          clearHost();
          slashOrPath(c, true, State::FileSlash);
          break;

        case State::FileSlash:
          slashOrPath(c, true, State::FileHost);
          break;

        // Collects the host up to a slash, backslash, "?", "#" or the end.
        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --pointer_;
            if (isWindowsDriveLetter(buffer)) {
              state = State::Path;  // the buffer becomes the first path segment
            } else if (buffer.empty()) {
              clearHost();
              state = State::PathStart;
            } else {
              if (auto error = setHost(buffer, false)) return *error;
              if (url_.host_ == "localhost") clearHost();
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer += c;
          }
          break;

        case State::PathStart:
          if (url_.isSpecial()) {
            state = State::Path;
            if (c != '/' && c != '\\') --pointer_;
          } else if (c == '?') {
            url_.query_ = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --pointer_;
          }
          break;

        // A segment ends at a slash (also a backslash for special schemes), "?", "#" or the end.
        // ".." pops the last segment and "." adds nothing; either one not followed by a slash
        // leaves an empty segment, so "/a/.." gives "/". Other segments are pushed as they are.
        case State::Path: {
          const bool slash = c == '/' || (url_.isSpecial() && c == '\\');
          if (c == kEof || slash || c == '?' || c == '#') {
            if (isDoubleDot(buffer)) {
              shortenPath();
              if (!slash) url_.segments_.emplace_back();
            } else if (isSingleDot(buffer) && !slash) {
              url_.segments_.emplace_back();
            } else if (!isSingleDot(buffer)) {
              // Only the first segment of a file URL is normalised, turning "C|" into "C:".
              if (url_.scheme_ == "file" && url_.segments_.empty() && isWindowsDriveLetter(buffer))
                buffer[1] = ':';
              url_.segments_.emplace_back(buffer.begin(), buffer.end());
            }
            buffer.clear();
            if (c == '?') {
              url_.query_ = "";
              state = State::Query;
            } else if (c == '#') {
              url_.fragment_ = "";
              state = State::Fragment;
            }
          } else {
            // Every code point above U+007E is encoded, so the buffer stays ASCII.
            std::string encoded;
            // Escaping as each character arrives keeps the buffer ASCII, so copying it byte by
            // byte into a std::string segment loses nothing.
            percentEncode(encoded, c, inPathSet);
            for (unsigned char b : encoded) buffer += b;
          }
          break;
        }

        case State::OpaquePath:
          if (c == '?') {
            url_.query_ = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
          } else if (c == ' ') {
            const char32_t next = at(pointer_ + 1);
            url_.opaque_ += (next == '?' || next == '#') ? "%20" : " ";
          } else if (c != kEof) {
            percentEncode(url_.opaque_, c, inC0ControlSet);
          }
          break;

        case State::Query:
          if (c == kEof || c == '#') {
            for (char32_t cp : buffer) percentEncode(*url_.query_, cp, url_.isSpecial() ? inSpecialQuerySet : inQuerySet);
            buffer.clear();
            if (c == '#') {
              url_.fragment_ = "";
              state = State::Fragment;
            }
          } else {
            buffer += c;
          }
          break;

        // The fragment takes everything to the end, "?" and "#" included, escaped with the
        // fragment set.
        case State::Fragment:
          if (c != kEof) percentEncode(*url_.fragment_, c, inFragmentSet);
          break;
      }
      // Ends after the pass at kEof; a state that stepped back on kEof brings pointer_ below size
      // and gets another pass.
      if (pointer_ >= size) break;
    }
    return std::move(url_);
  }

 private:
  // Positions below 0 come from the restart in Scheme, and positions at or past the size from
  // look-ahead; both read as kEof.
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? input_[i] : kEof;
  }

  void clearHost() {
    url_.host_ = "";
    url_.hostKind_ = HostKind::Empty;
  }

  // On error the text is returned and url_ is left as it was; parsing stops there anyway.
  std::optional<std::string> setHost(const std::u32string& buffer, bool isOpaque) {
    HostResult host = parseHost(buffer, isOpaque);
    if (host.index() == 1) return std::get<1>(host);
    url_.host_ = std::get<0>(host).text;
    url_.hostKind_ = std::get<0>(host).kind;
    return std::nullopt;
  }

  void shortenPath() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && isNormalizedWindowsDriveLetter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  std::u32string input_;
  std::ptrdiff_t pointer_ = 0;
  Url url_;
};

// Decided by the scheme text alone, so it cannot be used before Scheme has committed scheme_.
bool Url::isSpecial() const { return isSpecialScheme(scheme_); }

// Only http, ws, https, wss and ftp have defaults; file and non-special schemes give none.
std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The stored port if any, else the scheme default, else empty.
std::optional<std::uint16_t> Url::portOrDefault() const { return port_ ? port_ : defaultPort(scheme_); }

// IPv6 hosts are stored with brackets for href(), and these are removed here for socket APIs;
// "[::1]" gives "::1". With no host the result is an empty string.
std::string Url::hostForConnection() const {
  if (!host_) return {};
  if (hostKind_ == HostKind::Ipv6) return host_->substr(1, host_->size() - 2);
  return *host_;
}

// An opaque path is returned as stored. Otherwise each segment gets a leading "/", so no segments
// give "" and ["", "p"] give "//p".
std::string Url::path() const {
  if (opaquePath_) return opaque_;
  std::string out;
  for (const auto& segment : segments_) out += "/" + segment;
  return out;
}

// Userinfo is written only when it is not empty, and an empty password drops its colon, so "u:@h"
// becomes "u@h".
std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += *host_;
    // port_ is unset whenever it matched the default, so only non-default ports appear.
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaquePath_ && segments_.size() > 1 && segments_[0].empty()) {
    // With no host, a path starting with an empty segment would read as "//" authority; the "/."
    // keeps "foo:/.//p" a path.
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

// Returns either a Url or one of the error texts.
UrlParseResult Url::parse(std::string_view input) {
  // Inputs longer than 2^32 - 1 bytes are refused with kUrlTooLong before any decoding.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return std::string(kUrlTooLong);
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::u32string codePoints;
  for (char32_t c : decodeUtf8ToCodePoints(input.substr(begin, end - begin)))
    if (c != 0x09 && c != 0x0A && c != 0x0D) codePoints += c;
  // The code points are moved into the parser, so run() works on its own copy of the cleaned
  // input.
  return UrlParser(std::move(codePoints)).run();
}

}  // namespace ambrel::net
