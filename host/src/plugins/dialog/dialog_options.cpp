/*
 * Turns the page's JSON dialog arguments into the platform's open, save and message option
 * structs, and shapes the open dialog's answer. Reading is lenient: a missing or wrong-typed field
 * becomes its default (empty text, false, no filters) rather than an error. Options come from a
 * nested "options" object when there is one, otherwise from the arguments themselves, and each
 * filter's extensions are turned into case-insensitive globs.
 */
#include "plugins/dialog/dialog_options.h"

#include <cctype>

namespace ambrel::dialog {
namespace {

// Returns a reference, so non-object arguments get a static empty object that outlives the call;
// an "options" value that is not an object falls back to the arguments.
const Json& optionsOf(const Json& args) {
  static const Json empty = Json::object();
  if (!args.is_object()) return empty;
  const auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : args;
}

std::string text(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const Json& o, const char* key) {
  const auto it = o.find(key);
  // Only a real true counts; "yes" or 1 read as false.
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

std::vector<platform::FileFilter> filters(const Json& o) {
  std::vector<platform::FileFilter> out;
  const auto it = o.find("filters");
  if (it == o.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    platform::FileFilter filter{text(f, "name"), {}};
    const auto exts = f.find("extensions");
    if (exts != f.end() && exts->is_array())
      for (const auto& e : *exts)
        if (e.is_string()) filter.patterns.push_back(caseInsensitiveGlob(e.get<std::string>()));
    // A filter with no string extension is dropped, so {"name": "x"} alone adds nothing.
    if (!filter.patterns.empty()) out.push_back(std::move(filter));
  }
  return out;
}

}  // namespace

std::string caseInsensitiveGlob(const std::string& extension) {
  // The lone "*" is kept bare so it also matches names without a dot.
  if (extension == "*") return "*";
  std::string glob = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(c));
      glob += static_cast<char>(std::toupper(c));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      glob += '[';
      glob += static_cast<char>(c);
      glob += ']';
    } else {
      glob += static_cast<char>(c);
    }
  }
  return glob;
}

platform::OpenDialogOptions readOpenOptions(const Json& args) {
  const Json& o = optionsOf(args);
  return platform::OpenDialogOptions{flag(o, "multiple"), flag(o, "directory"), filters(o), text(o, "title"),
                                     text(o, "defaultPath")};
}

platform::SaveDialogOptions readSaveOptions(const Json& args) {
  const Json& o = optionsOf(args);
  return platform::SaveDialogOptions{filters(o), text(o, "title"), text(o, "defaultPath")};
}

platform::MessageDialogOptions readMessageOptions(const Json& args) {
  const Json& o = optionsOf(args);
  const std::string kind = text(o, "kind");
  platform::MessageDialogOptions m{text(o, "message"), text(o, "title"), platform::MessageKind::Info, text(o, "okLabel")};
  // Accepts the message at the top level too, when the options object gives none.
  if (m.message.empty() && args.is_object()) m.message = text(args, "message");
  // Any other kind, including none, stays Info.
  if (kind == "warning") m.kind = platform::MessageKind::Warning;
  if (kind == "error") m.kind = platform::MessageKind::Error;
  return m;
}

Json openAnswer(const platform::OpenDialogOptions& options, const std::vector<std::string>& paths) {
  // Cancelling gives null whatever multiple says; with multiple set, a single pick is still a
  // one-element list.
  if (paths.empty()) return nullptr;
  if (options.multiple) return Json(paths);
  return paths.front();
}

}  // namespace ambrel::dialog
