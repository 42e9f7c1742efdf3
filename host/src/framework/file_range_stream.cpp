/*
 * Implements a GIO input stream over one byte range of a file descriptor, read through a single
 * reusable block buffer. A read first drains the block; only when it is empty does fillBlock pread
 * the next block at the file offset and shrink what remains of the range. An asynchronous read
 * answers at once when the block has data or nothing more can be read, and otherwise runs the
 * blocking read on a GTask worker thread. Seeking only resets the offsets and drops the block, so
 * the next read refills from the new place; close and finalize release the descriptor.
 */
#include "framework/file_range_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ambrel::files {
namespace {

// `parent` comes first so the GObject casts in self() land on it. offset stays start + (length -
// remaining), as fillBlock and seeking keep it.
struct FileRangeStream {
  GInputStream parent;
  int fd;
  guint64 start;      // of the range in the file
  guint64 length;     // of the range
  guint64 offset;     // of the next byte to read from the file
  guint64 remaining;  // bytes of the range not read from the file yet
  char* block;        // read ahead, not handed out yet: block[blockStart, blockEnd)
  gsize blockStart;
  gsize blockEnd;
};
struct FileRangeStreamClass {
  GInputStreamClass parent_class;
};

// Declared ahead because the type definition below names it in its interface code.
void file_range_stream_seekable_init(GSeekableIface* iface);

G_DEFINE_TYPE_WITH_CODE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_SEEKABLE, file_range_stream_seekable_init))

FileRangeStream* self(gpointer stream) { return reinterpret_cast<FileRangeStream*>(stream); }

// Hands out what the block holds; 0 when it is empty.
gsize takeFromBlock(FileRangeStream* s, void* buffer, gsize count) {
  // Never more than asked or than the block holds: a 4096-byte read with 100 bytes left in the
  // block gives 100, a short read instead of a wait.
  const gsize n = std::min(count, s->blockEnd - s->blockStart);
  std::memcpy(buffer, s->block + s->blockStart, n);
  s->blockStart += n;
  return n;
}

// Reads the next block from the file (blocking); false with `error` set on failure.
bool fillBlock(FileRangeStream* s, GError** error) {
  // Emptied first, so a failure leaves no stale bytes; at the end of the range or after close the
  // block stays empty and the read answers 0, end of stream.
  s->blockStart = s->blockEnd = 0;
  if (s->remaining == 0 || s->fd < 0) return true;
  if (!s->block) s->block = static_cast<char*>(g_malloc(kFileRangeBlock));
  // One block at most and never past the range: with 300 bytes remaining, only 300 are asked for.
  const gsize want = static_cast<gsize>(std::min<guint64>(kFileRangeBlock, s->remaining));
  ssize_t n;
  do {
    // pread takes an explicit offset, so the descriptor's own position is neither used nor moved;
    // an interrupted call is simply retried.
    n = pread(s->fd, s->block, want, static_cast<off_t>(s->offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int e = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(e), g_strerror(e));
    return false;
  }
  if (n == 0) {
    // The file shrank since its range was taken: a short body would pass for the whole.
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "the file is shorter than when it was opened");
    return false;
  }
  // pread may return fewer bytes than asked; offset and remaining move by what arrived, and the
  // next fill continues from there.
  s->offset += static_cast<guint64>(n);
  s->remaining -= std::min<guint64>(s->remaining, static_cast<guint64>(n));
  s->blockEnd = static_cast<gsize>(n);
  return true;
}

gssize file_range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  FileRangeStream* s = self(stream);
  // Refills only when the block is empty, so one call hands out at most what one block holds.
  if (s->blockStart == s->blockEnd && !fillBlock(s, error)) return -1;
  return static_cast<gssize>(takeFromBlock(s, buffer, count));
}

struct PendingRead {
  void* buffer;
  gsize count;
};

void fillInThread(GTask* task, gpointer source, gpointer data, GCancellable* cancellable) {
  auto* read = static_cast<PendingRead*>(data);
  GError* error = nullptr;
  const gssize n = file_range_stream_read(G_INPUT_STREAM(source), read->buffer, read->count, cancellable, &error);
  if (n < 0) {
    g_task_return_error(task, error);
  } else {
    g_task_return_int(task, n);
  }
}

void file_range_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData) {
  FileRangeStream* s = self(stream);
  GTask* task = g_task_new(stream, cancellable, callback, userData);
  g_task_set_priority(task, priority);
  // None of these needs the disk: bytes already in the block, an exhausted range or a closed
  // stream (the last two giving 0), so the task completes without a thread.
  if (s->blockStart < s->blockEnd || s->remaining == 0 || s->fd < 0) {
    g_task_return_int(task, static_cast<gssize>(takeFromBlock(s, buffer, count)));
  } else {
    // The caller's buffer and count reach the worker as task data, freed together with the task.
    g_task_set_task_data(task, new PendingRead{buffer, count}, [](gpointer p) { delete static_cast<PendingRead*>(p); });
    g_task_run_in_thread(task, fillInThread);
  }
  // g_task_run_in_thread holds its own reference while the worker runs, so this one can be dropped
  // here.
  g_object_unref(task);
}

gssize file_range_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean file_range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  FileRangeStream* s = self(stream);
  // Set to -1 so finalize does not close it again and later reads end at once with 0.
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  return TRUE;
}

void file_range_stream_finalize(GObject* object) {
  FileRangeStream* s = self(object);
  if (s->fd >= 0) close(s->fd);
  g_free(s->block);
  G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

// --- seeking: positions count from the start of the range ---------------------

goffset position(FileRangeStream* s) {
  // Bytes of the range already handed out: those taken from the file minus those still unread in
  // the block. Length 1000, remaining 200 and 300 in the block give position 500.
  return static_cast<goffset>(s->length - s->remaining - (s->blockEnd - s->blockStart));
}

goffset file_range_stream_tell(GSeekable* seekable) { return position(self(seekable)); }

gboolean file_range_stream_can_seek(GSeekable*) { return TRUE; }

gboolean file_range_stream_seek(GSeekable* seekable, goffset offset, GSeekType type, GCancellable*, GError** error) {
  FileRangeStream* s = self(seekable);
  goffset base = 0;
  if (type == G_SEEK_CUR) base = position(s);
  if (type == G_SEEK_END) base = static_cast<goffset>(s->length);
  const goffset target = base + offset;
  // A target equal to length is allowed (the next read answers 0); with G_SEEK_END only a zero or
  // negative offset stays inside.
  if (target < 0 || static_cast<guint64>(target) > s->length) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "seek outside the range");
    return FALSE;
  }
  // The read-ahead belongs to the old position, so it is discarded rather than reused.
  s->blockStart = s->blockEnd = 0;
  s->offset = s->start + static_cast<guint64>(target);
  s->remaining = s->length - static_cast<guint64>(target);
  return TRUE;
}

gboolean file_range_stream_can_truncate(GSeekable*) { return FALSE; }

gboolean file_range_stream_truncate(GSeekable*, goffset, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "read-only stream");
  return FALSE;
}

void file_range_stream_seekable_init(GSeekableIface* iface) {
  iface->tell = file_range_stream_tell;
  iface->can_seek = file_range_stream_can_seek;
  iface->seek = file_range_stream_seek;
  iface->can_truncate = file_range_stream_can_truncate;
  iface->truncate_fn = file_range_stream_truncate;
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = file_range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = file_range_stream_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = file_range_stream_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = file_range_stream_close;
  G_OBJECT_CLASS(klass)->finalize = file_range_stream_finalize;
}

void file_range_stream_init(FileRangeStream* s) {
  s->fd = -1;
  s->block = nullptr;
  s->blockStart = s->blockEnd = 0;
}

}  // namespace

GInputStream* newFileRangeStream(int fd, std::uint64_t offset, std::uint64_t length) {
  // Instance init has already set fd to -1 and an empty block; the range fields are set here
  // before any read can run.
  auto* s = static_cast<FileRangeStream*>(g_object_new(file_range_stream_get_type(), nullptr));
  s->fd = fd;
  s->start = offset;
  s->length = length;
  s->offset = offset;
  s->remaining = length;
  return G_INPUT_STREAM(s);
}

}  // namespace ambrel::files
