#pragma once
// The process's main loop (the GTK/GLib loop on Linux).

#include <functional>

namespace ambrel::platform {

// Initialises the toolkit; false when there is no display to open.
bool initToolkit();
// Runs until quitMainLoop(); call on the main thread.
void runMainLoop();
void quitMainLoop();
// Queues `fn` to run on the main loop (from any thread).
void runOnMainLoop(std::function<void()> fn);
// Runs `fn` once on the main loop after `delayMs` milliseconds.
void runOnMainLoopAfter(unsigned delayMs, std::function<void()> fn);

}  // namespace ambrel::platform
