#pragma once
// A seekable GInputStream over a byte range of an open file, read with pread in
// blocks of kFileRangeBlock on a GIO worker thread. Small reads are served from
// the block without a thread, so neither the main loop nor a client's loop waits
// on the disk, and at most one block per stream is ever held in memory.

#include <gio/gio.h>

#include <cstdint>

namespace ambrel::files {

inline constexpr gsize kFileRangeBlock = 1 << 20;

// Takes `fd` (closed with the stream). Seeking moves within [0, length] of the range.
// A read fails, rather than ending early, when the file has become shorter than the range.
GInputStream* newFileRangeStream(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace ambrel::files
