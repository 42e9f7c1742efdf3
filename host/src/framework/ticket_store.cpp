/*
 * Keeps answers in a mutex-guarded map under random UUID tickets. put stores an answer, take hands
 * it back once and removes it, clear drops all of them, and size counts them.
 */
#include "framework/ticket_store.h"

#include <glib.h>

namespace ambrel {

std::string TicketStore::put(Answer answer) {
  gchar* uuid = g_uuid_string_random();
  std::string ticket(uuid);
  g_free(uuid);
  // The UUID is made and freed before locking, so the lock covers only the map change.
  std::lock_guard lock(mutex_);
  answers_.emplace(ticket, std::move(answer));
  return ticket;
}

std::optional<Answer> TicketStore::take(const std::string& ticket) {
  std::lock_guard lock(mutex_);
  auto it = answers_.find(ticket);
  if (it == answers_.end()) return std::nullopt;
  Answer answer = std::move(it->second);
  answers_.erase(it);
  return answer;
}

void TicketStore::clear() {
  std::lock_guard lock(mutex_);
  answers_.clear();
}

std::size_t TicketStore::size() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

}  // namespace ambrel
