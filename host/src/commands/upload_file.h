#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "framework/host_config.h"
#include "framework/plugin.h"

namespace ambrel::commands {

inline constexpr const char* kInvalidUploadUrlPrefix = "invalid upload URL: ";
inline constexpr const char* kNonHttpsUploadRefused = "refusing non-https upload URL";
inline constexpr const char* kPutFailedPrefix = "PUT failed: ";
// At most this many characters of a refusal's body reach the error text.
inline constexpr std::size_t kRefusalExcerptLength = 200;

// "refusing upload to unexpected host: Some(\"h\")", or "...: None" without a host.
std::string unexpectedUploadHost(const std::optional<std::string>& host);
// "read {path}: "
std::string uploadReadFailedPrefix(const std::string& path);
// What a refusal's body says, in one short line: a plain-text body as it is; of a
// markup body (the storage's XML error document) the text of its <Message> and
// <Code> elements as "Message (Code)", else the status line's reason phrase.
std::string refusalText(std::string_view reason, std::string_view body);
// "S3 {status}: {first 200 characters of refusalText, decoded lossily}"
std::string uploadRefused(unsigned status, std::string_view reason, std::string_view body);

// upload_file {path, url, contentType}: one PUT of the file to a signed https
// URL whose host ends with the configured storage suffix. The URL is checked
// before the file is touched; no redirect is followed. The body is streamed
// from the file as it is sent, with the file's length as its Content-Length.
// The path must lie in `scope` (checked after the URL, before the file is read)
// and name a regular file.
void uploadFile(Request request, const HostConfig& config, const FileScope& scope);

}  // namespace ambrel::commands
