/*
 * Defines a GInputStream subclass that wraps another stream and caps every read at `piece` bytes.
 * Each read, sync or async, goes straight to the wrapped stream with the smaller count. An async
 * read creates a GTask, which baseReadDone completes with the wrapped stream's result. Closing
 * closes the wrapped stream, and finalizing drops the reference that newPieceStream took.
 */
#include "framework/piece_stream.h"

#include <algorithm>

namespace ambrel::files {
namespace {

// The GInputStream parent must stay the first member so that GObject casts between the two layouts
// hold; base keeps a strong reference.
struct PieceStream {
  GInputStream parent;
  GInputStream* base;
  gsize piece;
};
struct PieceStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(PieceStream, piece_stream, G_TYPE_INPUT_STREAM)

PieceStream* self(gpointer stream) { return reinterpret_cast<PieceStream*>(stream); }

gssize piece_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  PieceStream* s = self(stream);
  // A count of 10000 with piece 4096 asks the base for at most 4096 bytes, so the caller sees a
  // short read.
  return g_input_stream_read(s->base, buffer, std::min(count, s->piece), cancellable, error);
}

void baseReadDone(GObject* base, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(base), result, &error);
  if (n < 0) {
    g_task_return_error(task, error);
  } else {
    g_task_return_int(task, n);
  }
  // This releases the task reference that piece_stream_read_async passed as user data, once the
  // result is set.
  g_object_unref(task);
}

void piece_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                             GAsyncReadyCallback callback, gpointer userData) {
  PieceStream* s = self(stream);
  GTask* task = g_task_new(stream, cancellable, callback, userData);
  g_task_set_priority(task, priority);
  g_input_stream_read_async(s->base, buffer, std::min(count, s->piece), priority, cancellable, baseReadDone, task);
}

gssize piece_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean piece_stream_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  return g_input_stream_close(self(stream)->base, cancellable, error);
}

void piece_stream_finalize(GObject* object) {
  g_clear_object(&self(object)->base);
  G_OBJECT_CLASS(piece_stream_parent_class)->finalize(object);
}

void piece_stream_class_init(PieceStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = piece_stream_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = piece_stream_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = piece_stream_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = piece_stream_close;
  G_OBJECT_CLASS(klass)->finalize = piece_stream_finalize;
}

void piece_stream_init(PieceStream* s) {
  s->base = nullptr;
  s->piece = 1;
}

}  // namespace

GInputStream* newPieceStream(GInputStream* base, gsize piece) {
  auto* s = static_cast<PieceStream*>(g_object_new(piece_stream_get_type(), nullptr));
  s->base = G_INPUT_STREAM(g_object_ref(base));
  // A piece of 0 becomes 1, so min(count, piece) never turns a read of n > 0 bytes into a
  // zero-byte read that looks like the end of the stream.
  s->piece = std::max<gsize>(piece, 1);
  return G_INPUT_STREAM(s);
}

}  // namespace ambrel::files
