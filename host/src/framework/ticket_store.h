#pragma once
// Answers holding bytes, kept under a random ticket until the page fetches them
// over the byte scheme (each ticket once), or until the page loads another
// document. Safe to use from any thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "framework/bridge.h"

namespace ambrel {

class TicketStore final {
 public:
  // Keeps `answer`; the ticket is a fresh random UUID.
  std::string put(Answer answer);
  // The answer of `ticket`, which is then forgotten; nullopt for an unknown one.
  std::optional<Answer> take(const std::string& ticket);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

}  // namespace ambrel
