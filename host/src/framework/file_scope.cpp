/*
 * Decides what the page may do at a path by checking it and each form it may take through links
 * against five sets of normalized paths: the app's trees, denied trees, database folders, and
 * granted files and folders. Every entry point first normalizes lexically and refuses any ".."
 * part, then formsOf adds the folder-resolved path and a link's target, and a path passes only
 * when every form passes. Grants change the sets under the mutex and run the change callback after
 * releasing it; toJson and fromJson carry only the granted files and folders.
 */
#include "framework/file_scope.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace ambrel {
namespace {

// "/a/b" gives "/a"; "/a", and a string with no slash, give "/".
std::string parentOf(const std::string& normalPath) {
  const auto slash = normalPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return normalPath.substr(0, slash);
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is the leaf.
std::string leafOf(const std::string& normalPath) { return normalPath.substr(normalPath.rfind('/') + 1); }

// `path` is `root` or lies below it.
bool isUnder(const std::string& path, const std::string& root) {
  // A slash must follow the prefix, so "/ab" does not count as under "/a"; the root "/" holds
  // every path.
  return path == root || root == "/" || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath fails, giving nullopt, when the path or any folder on it does not exist.
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

std::string join(const std::string& folder, const std::string& rest) {
  if (rest.empty()) return folder;
  return folder == "/" ? "/" + rest : folder + "/" + rest;
}

// `normalPath` with the links of its folders resolved: the nearest existing
// ancestor's real path followed by the part that does not exist yet.
std::string withFoldersResolved(const std::string& normalPath) {
  if (normalPath == "/") return normalPath;
  std::string folder = parentOf(normalPath);
  std::string rest = leafOf(normalPath);
  for (;;) {
    // Climbs until an ancestor exists, carrying the missing names along: for "/x/new/f.pdf" with
    // "/x" linking to "/y" and no "new", "/x/new" fails, then "/x" gives "/y/new/f.pdf".
    if (auto real = realPath(folder)) return join(*real, rest);
    if (folder == "/") return join("/", rest);
    rest = leafOf(folder) + "/" + rest;
    folder = parentOf(folder);
  }
}

bool isLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What the link `normalPath` names when that does not exist (yet).
std::optional<std::string> danglingTarget(const std::string& normalPath) {
  char buffer[PATH_MAX];
  // One byte kept back; readlink adds no terminator, so the string is built from the returned
  // length.
  const ssize_t n = ::readlink(normalPath.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  std::string target(buffer, static_cast<std::size_t>(n));
  // A relative target counts from the link's own folder with its links resolved, then its dots are
  // collapsed.
  if (target.front() != '/') target = parentOf(withFoldersResolved(normalPath)) + "/" + target;
  return withFoldersResolved(FileScope::collapseDots(target));
}

// The forms of `normalPath` that a check may meet: as written, with its folders
// resolved, and the target of a link.
std::vector<std::string> formsOf(const std::string& normalPath) {
  // The path as written comes first; sameSide takes forms.front() as the side of `from`.
  std::vector<std::string> forms{normalPath};
  const std::string resolved = withFoldersResolved(normalPath);
  if (resolved != normalPath) forms.push_back(resolved);
  if (isLink(normalPath)) {
    // realpath follows the whole chain of links to the final entry.
    if (auto target = realPath(normalPath)) {
      forms.push_back(*target);
    } else if (auto dangling = danglingTarget(normalPath)) {
      forms.push_back(*dangling);  // where a write through it would create the file
    }
  }
  return forms;
}

}  // namespace

std::string FileScope::normalize(const std::string& path) {
  if (path.empty()) return {};
  std::string absolute = path;
  if (absolute.front() != '/') {
    char cwd[PATH_MAX];
    // Without a working folder a relative path cannot be placed, so it is refused like one with
    // "..".
    if (!::getcwd(cwd, sizeof cwd)) return {};
    absolute = std::string(cwd) + "/" + absolute;
  }
  std::string out;
  std::size_t start = 0;
  // Runs up to size inclusive so the part after the last slash is seen; empty and "." parts drop
  // out, e.g. "a/./b//" from "/w" gives "/w/a/b".
  while (start <= absolute.size()) {
    const auto end = absolute.find('/', start);
    const std::string part = absolute.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // ".." means another folder once links are resolved: such a path is refused.
    if (part == "..") return {};
    if (!part.empty() && part != ".") out += "/" + part;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out.empty() ? "/" : out;
}

std::string FileScope::collapseDots(const std::string& absolute) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    const auto end = absolute.find('/', start);
    const std::string part = absolute.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") {
      // ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool FileScope::isDatabaseFileName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "data.DB" and "x.db-wal" both match, since the name is lowered first.
  return lower.ends_with(".db") || lower.find(".db-") != std::string::npos;
}

bool FileScope::isPdfName(const std::string& name) {
  // More than four characters, so ".pdf" alone fails; a leading dot or any slash refuses the name.
  if (name.size() <= 4 || name.front() == '.' || name.find('/') != std::string::npos) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".pdf";
}

void FileScope::allowTree(const std::string& folder) {
  const std::string normal = normalize(folder);
  if (normal.empty()) return;
  std::lock_guard lock(mutex_);
  // Every form is stored, so a tree given through a link matches both by its link name and by its
  // real path.
  for (const auto& form : formsOf(normal)) trees_.insert(form);
}

void FileScope::denyTree(const std::string& folder) {
  const std::string normal = normalize(folder);
  if (normal.empty()) return;
  std::lock_guard lock(mutex_);
  for (const auto& form : formsOf(normal)) denied_.insert(form);
}

void FileScope::reserveDatabaseFiles(const std::string& folder) {
  const std::string normal = normalize(folder);
  if (normal.empty()) return;
  std::lock_guard lock(mutex_);
  for (const auto& form : formsOf(normal)) databaseFolders_.insert(form);
}

bool FileScope::grant(std::set<std::string>& into, const std::string& normalPath) {
  bool grew = false;
  // The insert sits left of ||, so it runs for every form even after grew is true.
  for (const auto& form : formsOf(normalPath)) grew = into.insert(form).second || grew;
  return grew;
}

bool FileScope::grantPicked(const std::string& path) {
  const std::string normal = normalize(path);
  if (normal.empty()) return false;
  // A folder goes to grantFolder, which takes the lock and runs the callback itself.
  if (isFolder(normal)) return grantFolder(normal);
  bool grew = false;
  {
    std::lock_guard lock(mutex_);
    grew = grant(files_, normal);
    // The file's folder is granted too, so other PDFs beside it pass the folder rule.
    grew = grant(folders_, parentOf(normal)) || grew;
    // For a picked link the folder of its target is granted as well, so the resolved form
    // permits() checks passes.
    if (isLink(normal))
      if (auto target = realPath(normal)) grew = grant(folders_, parentOf(*target)) || grew;
  }
  // Runs after the lock is released, so the callback may use this scope, e.g. toJson, which takes
  // the same mutex.
  if (grew) changed();
  return grew;
}

bool FileScope::grantFolderOf(const std::string& path) {
  const std::string normal = normalize(path);
  if (normal.empty()) return false;
  // The holding folder is granted whether or not the file itself exists.
  return grantFolder(parentOf(normal));
}

bool FileScope::grantFolder(const std::string& path) {
  const std::string normal = normalize(path);
  if (normal.empty()) return false;
  bool grew = false;
  {
    std::lock_guard lock(mutex_);
    grew = grant(folders_, normal);
  }
  if (grew) changed();
  return grew;
}

bool FileScope::inTree(const std::string& p) const {
  for (const auto& tree : trees_)
    if (isUnder(p, tree)) return true;
  return false;
}

bool FileScope::permitsNormal(const std::string& p, FileAccess access, EntryKind kind) const {
  const bool changesName = access == FileAccess::Rename || access == FileAccess::Remove;
  for (const auto& denied : denied_) {
    if (isUnder(p, denied)) return false;
    if (changesName && isUnder(denied, p)) return false;  // nor a folder above it
  }
  const std::string leaf = leafOf(p);
  // Checked before the tree rules, so database names in a reserved folder are refused even inside
  // the app's own trees.
  if (databaseFolders_.count(parentOf(p)) && isDatabaseFileName(leaf)) return false;
  const bool fileOrUnknown = kind == EntryKind::File || kind == EntryKind::Unknown;
  if (inTree(p)) {
    // The app's own folders themselves (and what holds them) stay where they are.
    for (const auto& tree : trees_)
      if (changesName && isUnder(tree, p)) return false;
    switch (access) {
      case FileAccess::Open:
        // Inside the trees only a PDF may be opened or revealed; every other access passes.
        return fileOrUnknown && isPdfName(leaf);
      case FileAccess::Reveal:
        return isPdfName(leaf);
      default:
        return true;
    }
  }
  if (folders_.count(p)) {
    // A granted folder itself: the file manager may show it, and the output
    // folder may be made again where the user picked it.
    switch (access) {
      case FileAccess::Query:
      case FileAccess::Reveal:
        return true;
      case FileAccess::MakeFolder:
        // The granted folder may be made again where nothing, or something not yet known, stands,
        // never over a file or another entry.
        return kind != EntryKind::File && kind != EntryKind::Other;
      case FileAccess::Open:
        return kind == EntryKind::Folder || kind == EntryKind::Unknown;
      default:
        break;  // it may also be an entry of another granted folder
    }
  }
  // From here on the path must have a PDF name and either sit in a granted folder or be a granted
  // file itself.
  if (!(folders_.count(parentOf(p)) || files_.count(p)) || !isPdfName(leaf)) return false;
  for (const auto& tree : trees_)
    if (changesName && isUnder(tree, p)) return false;
  switch (access) {
    case FileAccess::Query:
    case FileAccess::Reveal:
    case FileAccess::Read:  // the caller refuses anything but a regular file with its own text
      return true;
    case FileAccess::Write:
    case FileAccess::Rename:
      // Missing counts for Write and Rename so a new PDF can be created or a rename can land on a
      // free name; Open needs a file.
      return fileOrUnknown || kind == EntryKind::Missing;
    case FileAccess::Open:
      return fileOrUnknown;
    case FileAccess::MakeFolder:
    case FileAccess::Remove:
    case FileAccess::List:
      return false;
  }
  // Reached only by a value outside the enum.
  return false;
}

bool FileScope::permits(const std::string& path, FileAccess access, EntryKind kind) const {
  // The empty path names no file: every call on it fails with the system's own error.
  if (path.empty()) return true;
  const std::string normal = normalize(path);
  if (normal.empty()) return false;
  // Forms are worked out before the lock, since they touch the file system; every one must then
  // pass.
  const std::vector<std::string> forms = formsOf(normal);
  std::lock_guard lock(mutex_);
  for (const auto& form : forms)
    if (!permitsNormal(form, access, kind)) return false;
  return true;
}

bool FileScope::insideAppFolders(const std::string& path) const {
  const std::string normal = normalize(path);
  if (normal.empty()) return false;
  const std::vector<std::string> forms = formsOf(normal);
  std::lock_guard lock(mutex_);
  for (const auto& form : forms)
    if (!inTree(form)) return false;
  return true;
}

bool FileScope::sameSide(const std::string& from, const std::string& to) const {
  const std::string a = normalize(from), b = normalize(to);
  if (a.empty() || b.empty()) return false;
  std::vector<std::string> forms = formsOf(a);
  for (auto& form : formsOf(b)) forms.push_back(std::move(form));
  std::lock_guard lock(mutex_);
  // The written form of `from` sets the side; any form of either path on the other side fails, so
  // a link cannot carry a rename across.
  const bool first = inTree(forms.front());
  for (const auto& form : forms)
    if (inTree(form) != first) return false;
  return true;
}

nlohmann::json FileScope::toJson() const {
  std::lock_guard lock(mutex_);
  // The version goes with the grants so fromJson can refuse any other.
  return nlohmann::json{{"version", kVersion}, {"files", files_}, {"folders", folders_}};
}

bool FileScope::fromJson(const nlohmann::json& stored) {
  // value() gives 0 for a missing version, which is refused like any other value than kVersion.
  if (!stored.is_object() || stored.value("version", 0) != kVersion) return false;
  std::lock_guard lock(mutex_);
  for (const char* key : {"files", "folders"}) {
    const auto it = stored.find(key);
    // A missing or non-array key is skipped and the other still loads.
    if (it == stored.end() || !it->is_array()) continue;
    auto& into = std::string_view(key) == "files" ? files_ : folders_;
    for (const auto& item : *it) {
      if (!item.is_string()) continue;
      const std::string normal = normalize(item.get<std::string>());
      // Only entries stored as absolute paths are kept, since a relative one would be placed from
      // the current working folder; one with ".." normalizes to empty and is dropped.
      if (!normal.empty() && normal.front() == '/' && item.get_ref<const std::string&>().front() == '/')
        into.insert(normal);
    }
  }
  // True even when nothing was added; only a non-object or another version fails.
  return true;
}

void FileScope::onChange(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(fn);
}

std::vector<std::string> FileScope::folders() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(trees_.begin(), trees_.end());
  out.insert(out.end(), folders_.begin(), folders_.end());
  return out;
}

void FileScope::changed() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and run outside it, so a concurrent onChange cannot replace it
    // mid-call and the callback may use this scope.
    fn = onChange_;
  }
  if (fn) fn();
}

}  // namespace ambrel
