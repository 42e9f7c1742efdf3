/*
 * Handles the upload_file command: decodeStringArgs supplies path, url and contentType, and the
 * URL (https, host ending in the configured storage suffix) and the path (no NUL, allowed by the
 * scope) are checked before any file is opened. The open and the PUT run inside
 * tasks::spawnBlocking, and send hands the file's descriptor to the shared HttpClient as the body.
 * Every outcome ends on the one Resolver: JSON null for a 2xx status, otherwise a rejection whose
 * text uploadRefused builds, condensing an XML error document through refusalText and elementText.
 */
#include "commands/upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "commands/local_file.h"
#include "framework/args.h"
#include "framework/system_error.h"
#include "framework/tasks.h"
#include "framework/whole_file.h"
#include "net/http_client.h"
#include "net/url.h"
#include "net/utf8.h"

namespace ambrel::commands {
namespace {

// Enough of a refusal's body for its error document; the rest is drained unread.
constexpr std::size_t kKeptRefusalBytes = 16 * 1024;

// The text of the first <name>...</name> element, entities decoded; nullopt without one.
std::optional<std::string> elementText(std::string_view xml, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  // Only the exact open tag matches, so "<Code>" is found but "<Code x=\"1\">" is not.
  const std::size_t start = xml.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = xml.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  // Each '&' is matched once and the scan moves past the replaced entity, so "&amp;lt;" decodes to
  // "&lt;" and not to '<'.
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string text;
  const std::string_view raw = xml.substr(from, end - from);
  for (std::size_t i = 0; i < raw.size();) {
    bool replaced = false;
    if (raw[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (raw.substr(i, entity.size()) == entity) {
          text += c;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    // An '&' that starts no listed entity, such as "&#60;", is copied unchanged.
    if (!replaced) text += raw[i++];
  }
  // One line: runs of white space become one blank.
  std::string line;
  // Example: "  Access\n\tDenied " becomes "Access Denied": blanks before the first word are
  // dropped while line is still empty, the inner run collapses to one space, and the trailing one
  // is popped below.
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank) {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // An element holding only blanks counts as absent, so refusalText falls back to the other
  // element or the reason phrase.
  if (line.empty()) return std::nullopt;
  return line;
}

// A plain byte comparison with no case folding; an empty suffix matches every text.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Takes `file`'s descriptor: the body is read from it as it is sent.
void send(const Resolver& resolver, net::Url url, const std::string& contentType, const files::RegularFile& file,
          const std::string& extraCaFile) {
  // keptBodyLimit caps how much of a refusal's body is kept; fileBody carries the descriptor and
  // file.size, which becomes the request's length.
  net::HttpRequest put{.method = "PUT",
                       .url = std::move(url),
                       .headers = {{"Content-Type", contentType}},
                       .body = {},
                       .keptBodyLimit = kKeptRefusalBytes,
                       .fileBody = net::FileBody{file.fd, file.size}};
  // The callback holds its own copy of resolver, so it can settle the request after send has
  // returned.
  net::HttpClient::shared({extraCaFile}).send(std::move(put), [resolver](net::HttpResult result) {
    if (!result.response) {
      resolver.reject(kPutFailedPrefix + result.error);
      return;
    }
    const net::HttpResponse& response = *result.response;
    // Any 2xx status, such as 200 or 204, resolves with JSON null; the response body is not looked
    // at.
    if (response.status >= 200 && response.status <= 299) {
      resolver.resolve(Json(nullptr));
      return;
    }
    // A body whose read failed is passed as "", so refusalText yields "" and the message reads
    // like "S3 403: ".
    resolver.reject(uploadRefused(response.status, response.reason, response.bodyReadFailed ? "" : response.body));
  });
}

}  // namespace

std::string refusalText(std::string_view reason, std::string_view body) {
  std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  // A body whose first non-blank character is not '<' is returned whole, leading blanks included;
  // uploadRefused then shortens it.
  if (body[first] != '<') return std::string(body);
  // An error document (the storage's XML <Error>): its message and code, never the markup.
  const auto code = elementText(body, "Code");
  const auto message = elementText(body, "Message");
  // Example: <Message>Access Denied</Message> with <Code>AccessDenied</Code> gives "Access Denied
  // (AccessDenied)".
  if (message && code) return *message + " (" + *code + ")";
  if (message) return *message;
  if (code) return *code;
  // Markup with neither element, for instance an HTML page, yields the reason phrase such as
  // "Forbidden".
  return std::string(reason);
}

std::string unexpectedUploadHost(const std::optional<std::string>& host) {
  return std::string("refusing upload to unexpected host: ") + (host ? "Some(\"" + *host + "\")" : "None");
}

std::string uploadReadFailedPrefix(const std::string& path) { return "read " + path + ": "; }

std::string uploadRefused(unsigned status, std::string_view reason, std::string_view body) {
  return "S3 " + std::to_string(status) + ": " + net::firstCharactersLossy(refusalText(reason, body), kRefusalExcerptLength);
}

void uploadFile(Request request, const HostConfig& config, const FileScope& scope) {
  const auto args = decodeStringArgs(request, {"path", "url", "contentType"});
  // decodeStringArgs has already rejected the request when it returns nullopt.
  if (!args) return;
  // A copy that the lambdas below capture by value, so they do not depend on request after
  // uploadFile returns.
  const Resolver resolver = request.resolver;
  const std::string& path = (*args)[0];
  const std::string& contentType = (*args)[2];

  net::UrlParseResult parsed = net::Url::parse((*args)[1]);
  if (!parsed) {
    resolver.reject(kInvalidUploadUrlPrefix + parsed.error());
    return;
  }
  net::Url url = std::move(parsed).value();
  if (url.scheme() != "https") {
    resolver.reject(kNonHttpsUploadRefused);
    return;
  }
  // A URL without a host is refused too, reported as "None".
  if (!url.host() || !endsWith(*url.host(), config.storageHostSuffix)) {
    resolver.reject(unexpectedUploadHost(url.host()));
    return;
  }

  const std::string readPrefix = uploadReadFailedPrefix(path);
  // Checked here so that neither the scope nor the open ever sees a name that a NUL would cut
  // short.
  if (path.find('\0') != std::string::npos) {
    resolver.reject(readPrefix + kNulInPath);
    return;
  }
  // The first scope check happens before any task is spawned; openPermittedRegularFile checks
  // again when it opens the file.
  if (!scope.allows(path)) {
    resolver.reject(kPathNotAllowed);
    return;
  }
  auto fail = [resolver, readPrefix] { resolver.reject(readPrefix + kBackgroundTaskFailed); };
  // scope is captured by reference, so the FileScope must outlive the background task.
  tasks::spawnBlocking(
      [resolver, readPrefix, &scope, path, url = std::move(url), contentType, extraCaFile = config.extraCaFile,
       fail]() mutable {
        try {
          const files::RegularFile file = files::openPermittedRegularFile(scope, path);
          // refused marks the scope's refusal at open time and gets the same text as the early
          // check; other open errors carry the "read {path}: " prefix.
          if (file.refused) {
            resolver.reject(kPathNotAllowed);
            return;
          }
          if (!file.ok()) {
            resolver.reject(readPrefix + file.errorText());
            return;
          }
          send(resolver, std::move(url), contentType, file, extraCaFile);
        } catch (...) {
          fail();
        }
      },
      fail);
}

}  // namespace ambrel::commands
