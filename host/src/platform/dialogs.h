#pragma once
// Native file and message dialogs, modal to the main window. Call on the main
// loop; `done` runs there once the user has answered.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::platform {

struct FileFilter final {
  std::string name;
  std::vector<std::string> patterns;  // shell globs, e.g. "*.[pP][dD][fF]" or "*"
};

struct OpenDialogOptions final {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::string title;
  std::string defaultPath;
};

struct SaveDialogOptions final {
  std::vector<FileFilter> filters;
  std::string title;
  std::string defaultPath;  // a file name, or a path whose folder and name are proposed
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions final {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::string okLabel;
};

// Chosen paths; empty when cancelled.
void showOpenDialog(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done);
void showSaveDialog(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done);
void showMessageDialog(const MessageDialogOptions& options, std::function<void()> done);

}  // namespace ambrel::platform
