#pragma once
// The window-state entries of a run: loaded from the folder's
// ".window-state.json" at start, kept current by the window glue's reports,
// written back at exit. Thread-safe.
//
// Window glue, per window:
//   auto plan = store.restorePlan(label, monitors);   // apply before showing
//   store.onMoved(label, x, y); store.onResized(label, w, h);
//   store.onMaximizedChanged(label, on); store.onFullscreenChanged(label, on); ...
// and at the application's exit, store.save().

#include <filesystem>
#include <mutex>

#include "plugins/window_state/window_state.h"

namespace ambrel::plugins {

class WindowStateStore final {
 public:
  explicit WindowStateStore(std::uint32_t flags = kStateSize | kStatePosition | kStateMaximized | kStateVisible |
                                                  kStateFullscreen);

  // Reads dir/.window-state.json; a missing, unreadable or invalid file gives no entries.
  void load(const std::filesystem::path& dir);
  // Writes all entries to the loaded folder (temp file + rename). False when the
  // write failed (callers ignore it) or nothing was loaded.
  bool save() const;

  // What to apply to window `label` now; nothing when it has no entry. The
  // entry stays the window's current state from here on.
  RestorePlan restorePlan(const std::string& label, const std::vector<MonitorRect>& monitors);

  // The window's position (outer top-left). While the window is neither
  // maximized nor full screen it also becomes prev_x/prev_y.
  void onMoved(const std::string& label, std::int32_t x, std::int32_t y);
  // The window's size; ignored while maximized or full screen, so the normal size is kept.
  void onResized(const std::string& label, std::uint32_t width, std::uint32_t height);
  void onMaximizedChanged(const std::string& label, bool maximized);
  void onFullscreenChanged(const std::string& label, bool fullscreen);
  void onVisibleChanged(const std::string& label, bool visible);
  void onDecoratedChanged(const std::string& label, bool decorated);

  std::optional<WindowState> entry(const std::string& label) const;
  std::uint32_t flags() const { return flags_; }
  std::filesystem::path filePath() const;

 private:
  WindowState& at(const std::string& label);

  const std::uint32_t flags_;
  mutable std::mutex mutex_;
  std::filesystem::path dir_;
  WindowStates states_;
};

}  // namespace ambrel::plugins
