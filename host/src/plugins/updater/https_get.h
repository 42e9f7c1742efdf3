#pragma once
// A blocking HTTPS GET for the updater, run on a worker thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ambrel::updater {

struct GetResult final {
  unsigned status = 0;            // 0 when no answer arrived
  std::vector<std::uint8_t> body;
  std::string error;              // transport failure, empty otherwise
};

struct GetProgress final {
  std::function<void(std::uint64_t contentLength)> started;  // 0 when unknown
  std::function<void(std::size_t chunkLength)> chunk;
};

// `extraCaFile`, when not empty, is trusted besides the system's certificate store.
GetResult httpsGet(const std::string& url, const std::string& extraCaFile, const GetProgress& progress = {});

}  // namespace ambrel::updater
