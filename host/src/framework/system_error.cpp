#include "framework/system_error.h"

#include <cstring>

namespace ambrel {

std::string osErrorText(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message pointer (not always `buffer`).
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace ambrel
