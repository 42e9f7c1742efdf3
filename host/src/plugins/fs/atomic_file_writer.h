#pragma once
// Replaces a file all at once: the content goes to a temporary file beside the
// target, is flushed to disk and then renamed over the target. Until commit()
// succeeds the target stays as it was; a writer that is not committed removes
// its temporary file.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ambrel::plugins::fs {

// Temporary files are named ".ambrel-" + 12 hex digits + ".tmp" (24 bytes,
// whatever the target's name), in the target's folder. Older versions named
// them "." + target name + "." + 12 hex digits + ".ambrel.tmp"; the start-up
// clean-up removes both.
inline constexpr const char* kTemporaryPrefix = ".ambrel-";
inline constexpr const char* kTemporarySuffix = ".tmp";
inline constexpr const char* kLegacyTemporarySuffix = ".ambrel.tmp";

// Removes the temporary files of writers that are still open (at the exit,
// when a write was cut short). Any thread.
void removeLiveTemporaryFiles();
// Removes the temporary files of ours directly inside `folder` (left by a
// crash); at start-up, before any write begins. Answers how many went.
int removeStaleTemporaryFiles(const std::string& folder);

class AtomicFileWriter final {
 public:
  // Creates the temporary file for `target` (a symbolic link is written
  // through to the file it names). The new file gets `mode`, else the replaced
  // file's permissions, else the usual ones for a new file. Throws FsError.
  explicit AtomicFileWriter(std::string target, std::optional<mode_t> mode = std::nullopt);
  // The entry `leaf` of the open folder `folder` (whose real path is
  // `folderPath`), reached without following a link; `path` is the name the
  // caller gave, for error texts. `folder` is duplicated, not taken.
  AtomicFileWriter(int folder, std::string folderPath, std::string leaf, std::string path,
                   std::optional<mode_t> mode);
  ~AtomicFileWriter();

  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(const std::uint8_t* data, std::size_t size);
  // Flushes and renames over the target; with `noReplace`, an existing target
  // makes it fail with EEXIST instead.
  void commit(bool noReplace = false);

  const std::string& target() const { return target_; }
  const std::string& temporaryPath() const { return temporary_; }

 private:
  void begin(std::optional<mode_t> mode);
  [[noreturn]] void fail(int errnum);
  void discard();

  std::string path_;       // as given: used in error texts
  std::string target_;     // the file that is replaced
  std::string leaf_;       // its name in the folder
  std::string temporary_;  // the temporary file's path
  std::string temporaryName_;
  int folder_ = -1;        // the folder of both
  int fd_ = -1;
};

}  // namespace ambrel::plugins::fs
