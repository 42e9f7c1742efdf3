#pragma once
// The main window as the window, webview and window-state plugins see it.
// Implemented by the platform layer; every call is made on the main loop.

#include <functional>
#include <string>
#include <vector>

namespace ambrel::platform {

struct Point final {
  int x = 0, y = 0;
};

struct Size final {
  int width = 0, height = 0;
};

struct Rect final {
  int x = 0, y = 0, width = 0, height = 0;
};

// The eight edges and corners a resize drag starts from, named as the page sends them.
enum class ResizeEdge { North, South, West, East, NorthWest, NorthEast, SouthWest, SouthEast };

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;
  virtual std::string title() const = 0;
  virtual void setTitle(const std::string& title) = 0;

  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggleMaximize() = 0;
  virtual bool isMaximized() const = 0;
  virtual bool isMinimized() const = 0;
  virtual void setFullscreen(bool fullscreen) = 0;
  virtual bool isFullscreen() const = 0;
  virtual bool isDecorated() const = 0;
  virtual bool isFocused() const = 0;
  virtual bool isVisible() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Asks the window to close, as the window manager's close button would.
  virtual void close() = 0;

  // Moves or resizes with the pointer until the primary button is released.
  // False when no button is pressed (nothing to drag with).
  virtual bool startDragging() = 0;
  virtual bool startResizeDragging(ResizeEdge edge) = 0;

  // Frame position and size in desktop pixels; inner size is the web view's.
  virtual Point outerPosition() const = 0;
  virtual Size outerSize() const = 0;
  virtual Size innerSize() const = 0;
  virtual void setPosition(Point position) = 0;
  virtual void setSize(Size size) = 0;
  virtual double scaleFactor() const = 0;

  // Work areas of the monitors present now.
  virtual std::vector<Rect> monitorWorkAreas() const = 0;

  // Observers: geometry or state changed; the window is about to close.
  virtual void onMovedOrResized(std::function<void()> fn) = 0;
  virtual void onCloseRequested(std::function<void()> fn) = 0;

  virtual void toggleDevtools() = 0;
};

}  // namespace ambrel::platform
