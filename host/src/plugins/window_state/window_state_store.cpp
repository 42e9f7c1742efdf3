/*
 * Keeps a map of WindowState entries keyed by window label, guarded by one mutex. load binds the
 * store to a folder and fills the map from its file, and the on* reports update entries.
 * restorePlan turns one entry into a RestorePlan through planRestore using the constructor's
 * flags. save serialises the map and writes it through an AtomicFileWriter. save refuses to write
 * until load has set a folder.
 */
#include "plugins/window_state/window_state_store.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "plugins/fs/atomic_file_writer.h"

namespace ambrel::plugins {
namespace {

// Any std::exception from creating, writing or committing becomes false, so save() reports the
// failure instead of throwing.
bool writeAtomically(const std::filesystem::path& target, const std::string& text) {
  try {
    fs::AtomicFileWriter writer(target.string());
    writer.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    writer.commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

WindowStateStore::WindowStateStore(std::uint32_t flags) : flags_(flags) {}

std::filesystem::path WindowStateStore::filePath() const {
  std::lock_guard lock(mutex_);
  // Empty until load() has bound a folder.
  return dir_.empty() ? std::filesystem::path{} : dir_ / kWindowStateFileName;
}

void WindowStateStore::load(const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  // The folder is bound and old entries dropped before reading, so a missing or invalid file still
  // leaves an empty store that a later save() writes to that folder.
  dir_ = dir;
  states_.clear();
  std::ifstream in(dir / kWindowStateFileName, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // A stream error while copying yields no entries rather than a parse of partial text.
  if (in.bad()) return;
  // On a parse failure states_ stays empty, so one bad entry discards every entry.
  if (auto states = parseWindowStates(text.str())) states_ = std::move(*states);
}

bool WindowStateStore::save() const {
  std::string text;
  std::filesystem::path target;
  {
    std::lock_guard lock(mutex_);
    if (dir_.empty()) return false;
    text = serializeWindowStates(states_);
    target = dir_ / kWindowStateFileName;
  }
  return writeAtomically(target, text);
}

RestorePlan WindowStateStore::restorePlan(const std::string& label, const std::vector<MonitorRect>& monitors) {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(label);
  // An unknown label gives an empty plan and creates no entry, so entry() still returns nullopt.
  if (it == states_.end()) return {};
  return planRestore(it->second, flags_, monitors);
}

// Creates a default entry on a label's first report; it takes no lock itself, so callers must
// already hold mutex_.
WindowState& WindowStateStore::at(const std::string& label) { return states_[label]; }

void WindowStateStore::onMoved(const std::string& label, std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  WindowState& s = at(label);
  s.x = x;
  s.y = y;
  // Example: a normal window moved to (100,50) sets x,y and prev to (100,50); once maximized and
  // moved to (0,0), x,y become (0,0) while prev stays (100,50).
  if (!s.maximized && !s.fullscreen) {
    s.prev_x = x;
    s.prev_y = y;
  }
}

void WindowStateStore::onResized(const std::string& label, std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(mutex_);
  WindowState& s = at(label);
  if (s.maximized || s.fullscreen) return;
  s.width = width;
  s.height = height;
}

void WindowStateStore::onMaximizedChanged(const std::string& label, bool maximized) {
  std::lock_guard lock(mutex_);
  at(label).maximized = maximized;
}

void WindowStateStore::onFullscreenChanged(const std::string& label, bool fullscreen) {
  std::lock_guard lock(mutex_);
  at(label).fullscreen = fullscreen;
}

void WindowStateStore::onVisibleChanged(const std::string& label, bool visible) {
  std::lock_guard lock(mutex_);
  at(label).visible = visible;
}

void WindowStateStore::onDecoratedChanged(const std::string& label, bool decorated) {
  std::lock_guard lock(mutex_);
  at(label).decorated = decorated;
}

std::optional<WindowState> WindowStateStore::entry(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

}  // namespace ambrel::plugins
