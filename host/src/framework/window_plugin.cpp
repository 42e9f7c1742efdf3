/*
 * Builds the window and webview plugins as lists of named commands. Each handler fetches the
 * window through the access function and checks any "label" argument against the window's label.
 * When either step fails it rejects with kWindowNotFound; otherwise it resolves with the Json its
 * function returns. Helper lambdas turn window member functions into actions that answer null,
 * boolean queries, or fixed answers.
 */
#include "framework/window_plugin.h"

#include <array>
#include <utility>

namespace ambrel {

// Linear search over eight exact, case-sensitive names; any other text gives nullopt.
std::optional<platform::ResizeEdge> parseResizeEdge(std::string_view text) {
  using platform::ResizeEdge;
  static constexpr std::array<std::pair<std::string_view, ResizeEdge>, 8> kEdges{{
      {"North", ResizeEdge::North},
      {"South", ResizeEdge::South},
      {"West", ResizeEdge::West},
      {"East", ResizeEdge::East},
      {"NorthWest", ResizeEdge::NorthWest},
      {"NorthEast", ResizeEdge::NorthEast},
      {"SouthWest", ResizeEdge::SouthWest},
      {"SouthEast", ResizeEdge::SouthEast},
  }};
  for (const auto& [name, edge] : kEdges)
    if (name == text) return edge;
  return std::nullopt;
}

namespace {

// Null when the payload holds no Json.
const Json* argsOf(const Request& request) { return std::get_if<Json>(&request.payload); }

// The addressed window: the page names it by `label` (optional); only "main" exists.
platform::Window* target(const WindowAccess& access, const Request& request) {
  // An empty access function counts as no window.
  platform::Window* window = access ? access() : nullptr;
  if (!window) return nullptr;
  const Json* args = argsOf(request);
  // The label is optional. When present it must be a string equal to the window's label, so a
  // non-string label is refused too.
  if (args && args->is_object() && args->contains("label")) {
    const Json& label = (*args)["label"];
    if (!label.is_string() || label.get<std::string>() != window->label()) return nullptr;
  }
  return window;
}

using WindowFn = std::function<Json(platform::Window&, const Request&)>;

// Every command shares this lookup and rejection: fn runs only with a found window, and its result
// becomes the resolved value.
PluginCommand command(const WindowAccess& access, std::string name, WindowFn fn) {
  return {std::move(name), [access, fn = std::move(fn)](Request request) {
            platform::Window* window = target(access, request);
            if (!window) {
              request.resolver.reject(kWindowNotFound);
              return;
            }
            request.resolver.resolve(fn(*window, request));
          }};
}

Json sizeJson(platform::Size s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json pointJson(platform::Point p) { return Json{{"x", p.x}, {"y", p.y}}; }

}  // namespace

Plugin makeWindowPlugin(WindowAccess access, std::function<void()> closeAnswered) {
  Plugin plugin;
  plugin.name = "window";
  // These helpers capture plugin by reference and are used only while this function runs; command
  // copies access into each handler.
  auto add = [&](std::string name, WindowFn fn) { plugin.commands.push_back(command(access, std::move(name), std::move(fn))); };
  // op is a pointer to a no-argument member function; after calling it the command answers null.
  auto action = [&](std::string name, void (platform::Window::*op)()) {
    add(std::move(name), [op](platform::Window& w, const Request&) {
      (w.*op)();
      return Json(nullptr);
    });
  };
  auto query = [&](std::string name, bool (platform::Window::*op)() const) {
    add(std::move(name), [op](platform::Window& w, const Request&) { return Json((w.*op)()); });
  };
  auto constant = [&](std::string name, Json value) {
    add(std::move(name), [value](platform::Window&, const Request&) { return value; });
  };

  action("minimize", &platform::Window::minimize);
  action("maximize", &platform::Window::maximize);
  action("unmaximize", &platform::Window::unmaximize);
  action("toggle_maximize", &platform::Window::toggleMaximize);
  // The drag-region script's double press; the window is always maximizable.
  action("internal_toggle_maximize", &platform::Window::toggleMaximize);
  action("close", &platform::Window::close);
  // destroy does not touch the window; it only reports through closeAnswered, and only after the
  // label check passes.
  add("destroy", [closeAnswered = std::move(closeAnswered)](platform::Window&, const Request&) {
    closeAnswered();
    return Json(nullptr);
  });
  add("start_dragging", [](platform::Window& w, const Request&) {
    w.startDragging();  // a press already released has nothing to drag: not an error
    return Json(nullptr);
  });
  // This is written out instead of using command() because it rejects in two ways. The window
  // lookup comes first, so a wrong label is reported before a missing, non-string or unknown
  // "value", which gives kInvalidResizeDirection.
  plugin.commands.push_back({"start_resize_dragging", [access](Request request) {
    platform::Window* window = target(access, request);
    if (!window) {
      request.resolver.reject(kWindowNotFound);
      return;
    }
    const Json* args = argsOf(request);
    std::optional<platform::ResizeEdge> edge;
    if (args && args->is_object() && args->contains("value") && (*args)["value"].is_string())
      edge = parseResizeEdge((*args)["value"].get<std::string>());
    if (!edge) {
      request.resolver.reject(kInvalidResizeDirection);
      return;
    }
    window->startResizeDragging(*edge);
    request.resolver.resolve(nullptr);
  }});

  query("is_maximized", &platform::Window::isMaximized);
  query("is_minimized", &platform::Window::isMinimized);
  query("is_fullscreen", &platform::Window::isFullscreen);
  query("is_decorated", &platform::Window::isDecorated);
  query("is_focused", &platform::Window::isFocused);
  query("is_visible", &platform::Window::isVisible);
  // Fixed answers for abilities the window is never asked about.
  constant("is_resizable", true);
  constant("is_maximizable", true);
  constant("is_minimizable", true);
  constant("is_closable", true);
  constant("is_enabled", true);
  constant("is_always_on_top", false);
  add("title", [](platform::Window& w, const Request&) { return Json(w.title()); });
  add("scale_factor", [](platform::Window& w, const Request&) { return Json(w.scaleFactor()); });
  add("inner_size", [](platform::Window& w, const Request&) { return sizeJson(w.innerSize()); });
  add("outer_size", [](platform::Window& w, const Request&) { return sizeJson(w.outerSize()); });
  add("outer_position", [](platform::Window& w, const Request&) { return pointJson(w.outerPosition()); });
  add("inner_position", [](platform::Window& w, const Request&) { return pointJson(w.outerPosition()); });
  // The one window listed is the current one, by its label.
  add("get_all_windows", [](platform::Window& w, const Request&) { return Json::array({w.label()}); });
  return plugin;
}

Plugin makeWebviewPlugin(WindowAccess access) {
  Plugin plugin;
  plugin.name = "webview";
  plugin.commands.push_back(command(access, "internal_toggle_devtools", [](platform::Window& w, const Request&) {
    w.toggleDevtools();
    return Json(nullptr);
  }));
  plugin.commands.push_back(command(access, "get_all_webviews", [](platform::Window& w, const Request&) {
    return Json::array({Json{{"label", w.label()}, {"windowLabel", w.label()}}});
  }));
  // The position is a fixed origin, while webview_size answers the window's inner size.
  plugin.commands.push_back(command(access, "webview_position", [](platform::Window&, const Request&) {
    return Json{{"x", 0}, {"y", 0}};
  }));
  plugin.commands.push_back(command(access, "webview_size", [](platform::Window& w, const Request&) {
    return sizeJson(w.innerSize());
  }));
  return plugin;
}

}  // namespace ambrel
