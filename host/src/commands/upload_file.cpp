#include "commands/upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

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

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void send(const Resolver& resolver, net::Url url, const std::string& contentType, std::vector<std::uint8_t> body,
          const std::string& extraCaFile) {
  // 200 characters take at most 4 bytes each, so the rest of a refusal is never needed.
  net::HttpRequest put{.method = "PUT",
                       .url = std::move(url),
                       .headers = {{"Content-Type", contentType}},
                       .body = std::move(body),
                       .keptBodyLimit = 4 * kRefusalExcerptLength};
  net::HttpClient::shared({extraCaFile}).send(std::move(put), [resolver](net::HttpResult result) {
    if (!result.response) {
      resolver.reject(kPutFailedPrefix + result.error);
      return;
    }
    const net::HttpResponse& response = *result.response;
    if (response.status >= 200 && response.status <= 299) {
      resolver.resolve(Json(nullptr));
      return;
    }
    resolver.reject(uploadRefused(response.status, response.bodyReadFailed ? "" : response.body));
  });
}

}  // namespace

std::string unexpectedUploadHost(const std::optional<std::string>& host) {
  return std::string("refusing upload to unexpected host: ") + (host ? "Some(\"" + *host + "\")" : "None");
}

std::string uploadReadFailedPrefix(const std::string& path) { return "read " + path + ": "; }

std::string uploadRefused(unsigned status, std::string_view body) {
  return "S3 " + std::to_string(status) + ": " + net::firstCharactersLossy(body, kRefusalExcerptLength);
}

void uploadFile(Request request, const HostConfig& config, const FileScope& scope) {
  const auto args = decodeStringArgs(request, {"path", "url", "contentType"});
  if (!args) return;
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
  if (!url.host() || !endsWith(*url.host(), config.storageHostSuffix)) {
    resolver.reject(unexpectedUploadHost(url.host()));
    return;
  }

  const std::string readPrefix = uploadReadFailedPrefix(path);
  if (path.find('\0') != std::string::npos) {
    resolver.reject(readPrefix + kNulInPath);
    return;
  }
  if (!scope.allows(path)) {
    resolver.reject(kPathNotAllowed);
    return;
  }
  auto fail = [resolver, readPrefix] { resolver.reject(readPrefix + kBackgroundTaskFailed); };
  tasks::spawnBlocking(
      [resolver, readPrefix, &scope, path, url = std::move(url), contentType, extraCaFile = config.extraCaFile,
       fail]() mutable {
        try {
          files::WholeFile file = files::readPermittedFile(scope, path);
          if (file.refused) {
            resolver.reject(kPathNotAllowed);
            return;
          }
          if (!file.ok()) {
            resolver.reject(readPrefix + file.errorText());
            return;
          }
          send(resolver, std::move(url), contentType, std::move(file.bytes), extraCaFile);
        } catch (...) {
          fail();
        }
      },
      fail);
}

}  // namespace ambrel::commands
