/*
 * Tests newFileRangeStream, a GInputStream over a byte range of a file descriptor, and
 * newPieceStream, which caps each asynchronous read at a piece size. A temporary file of more than
 * two kFileRangeBlock blocks is read in chunks smaller and larger than a block, both blocking and
 * on a private main context. The tests also seek within the range and truncate the file mid-read.
 * Truncation must surface as an error with a fixed message and never as an early end of stream.
 */
#include "framework/file_range_stream.h"
#include "framework/piece_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace ambrel::files {
namespace {

// Bytes whose value tells their offset, over more than two blocks.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) % 251);
  return bytes;
}

// Reads asynchronously on a private context until the end or an error; the error's message, if any.
std::string readAllAsync(GInputStream* stream, gsize chunk, std::string& out, std::vector<gssize>* sizes = nullptr) {
  // The fresh context is pushed as the thread default, so the read's callback is dispatched on it.
  // Iterating it then runs only this read.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::string buffer(chunk, '\0');
  std::string failure;
  for (bool done = false; !done;) {
    GAsyncResult* result = nullptr;
    // The callback takes a reference on the result so it outlives the callback. The loop below
    // spins the context until the pointer is set.
    g_input_stream_read_async(
        stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject*, GAsyncResult* r, gpointer data) { *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(r)); },
        &result);
    while (!result) g_main_context_iteration(context, TRUE);
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(stream, result, &error);
    // This drops the reference taken in the callback.
    g_object_unref(result);
    if (n < 0) {
      failure = error->message;
      g_error_free(error);
      break;
    }
    if (sizes) sizes->push_back(n);
    out.append(buffer.data(), static_cast<std::size_t>(n));
    // A zero-byte read means the end. That zero is also recorded in sizes, which the piece test
    // checks with sizes.back().
    done = n == 0;
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return failure;
}

// Blocking reads until the end. An error fails the expectation and ends the loop like the end
// would, returning the bytes read so far.
std::string readAll(GInputStream* stream, gsize chunk) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer.data(), chunk, nullptr, &error);
    EXPECT_GE(n, 0) << (error ? error->message : "");
    g_clear_error(&error);
    if (n <= 0) return out;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

class FileRangeStreamTest : public ::testing::Test {
 protected:
  GInputStream* open(std::uint64_t offset, std::uint64_t length) {
    // Each call opens a new descriptor on the same file, so every stream starts at its own offset.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return newFileRangeStream(fd, offset, length);
  }
  // Members initialize in declaration order. content_ and temp_ must exist before file_, whose
  // initializer writes content_ into temp_. The extra 12345 bytes make ranges cross block
  // boundaries.
  const std::string content_ = pattern(2 * kFileRangeBlock + 12345);
  testing::TempFolder temp_;
  const std::string file_ = temp_.write("big.pdf", content_).string();
};

TEST_F(FileRangeStreamTest, ReadsExactlyItsRangeInAnyChunkSize) {
  // The cases include a range of 10 bytes straddling the first block boundary read 3 bytes at a
  // time, a range one byte longer than a block, the last 7 bytes of the file, and an empty range.
  const struct {
    std::uint64_t offset, length;
    gsize chunk;
  } cases[] = {
      {0, content_.size(), 8192},
      {0, content_.size(), 3 * kFileRangeBlock},
      {kFileRangeBlock - 5, 10, 3},
      {100, kFileRangeBlock + 1, 65536},
      {content_.size() - 7, 7, 4096},
      {0, 0, 4096},
  };
  for (const auto& c : cases) {
    GInputStream* stream = open(c.offset, c.length);
    EXPECT_TRUE(readAll(stream, c.chunk) == content_.substr(c.offset, c.length)) << c.offset << "+" << c.length;
    g_object_unref(stream);
  }
}

TEST_F(FileRangeStreamTest, SeeksWithinTheRangeSoABodyCanBeSentAgain) {
  GInputStream* stream = open(10, kFileRangeBlock + 50);
  ASSERT_TRUE(G_IS_SEEKABLE(stream));
  GSeekable* seekable = G_SEEKABLE(stream);
  const std::string whole = content_.substr(10, kFileRangeBlock + 50);
  std::string head(100, '\0');
  ASSERT_EQ(g_input_stream_read(stream, head.data(), head.size(), nullptr, nullptr), 100);
  EXPECT_EQ(g_seekable_tell(seekable), 100);

  // Offsets are relative to the range. Seeking to 0 re-reads from file offset 10, and tell
  // reported 100 after 100 bytes.
  ASSERT_TRUE(g_seekable_seek(seekable, 0, G_SEEK_SET, nullptr, nullptr));
  EXPECT_TRUE(readAll(stream, 8192) == whole);
  EXPECT_EQ(g_seekable_tell(seekable), static_cast<goffset>(whole.size()));

  // G_SEEK_END counts from the end of the range, not the file, so -20 yields the range's last 20
  // bytes.
  ASSERT_TRUE(g_seekable_seek(seekable, -20, G_SEEK_END, nullptr, nullptr));
  EXPECT_TRUE(readAll(stream, 8192) == whole.substr(whole.size() - 20));

  // Seeking before the range start or past its end fails and sets an error.
  for (const auto& [offset, type] : {std::pair{goffset{-1}, G_SEEK_SET}, std::pair{goffset{1}, G_SEEK_END}}) {
    GError* error = nullptr;
    EXPECT_FALSE(g_seekable_seek(seekable, offset, type, nullptr, &error));
    EXPECT_NE(error, nullptr);
    g_clear_error(&error);
  }
  EXPECT_FALSE(g_seekable_can_truncate(seekable));
  g_object_unref(stream);
}

TEST_F(FileRangeStreamTest, AsynchronousReadsDeliverTheSameBytes) {
  GInputStream* stream = open(0, content_.size());
  std::string out;
  EXPECT_EQ(readAllAsync(stream, 8192, out), "");
  EXPECT_TRUE(out == content_);
  g_object_unref(stream);
}

TEST_F(FileRangeStreamTest, AFileThatShrinksFailsTheReadInsteadOfEndingItEarly) {
  for (const bool async : {false, true}) {
    GInputStream* stream = open(0, content_.size());
    // The file shrinks after opening to kFileRangeBlock + 10 bytes. Exactly those bytes must
    // arrive before the failure.
    ASSERT_EQ(::truncate(file_.c_str(), kFileRangeBlock + 10), 0);
    std::string out;
    std::string failure;
    if (async) {
      failure = readAllAsync(stream, 65536, out);
    } else {
      std::string buffer(65536, '\0');
      for (;;) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
        if (n < 0) {
          failure = error->message;
          g_error_free(error);
          break;
        }
        // Until the failure, every blocking read must return bytes, because a zero would mean a
        // quiet early end.
        ASSERT_GT(n, 0) << "the stream ended early instead of failing";
        out.append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
    EXPECT_EQ(failure, "the file is shorter than when it was opened") << (async ? "async" : "sync");
    EXPECT_EQ(out.size(), kFileRangeBlock + 10);
    g_object_unref(stream);
    // The full content is restored so the next iteration opens an unshrunk file.
    ASSERT_TRUE(g_file_set_contents(file_.c_str(), content_.data(), static_cast<gssize>(content_.size()), nullptr));
  }
}

TEST_F(FileRangeStreamTest, PiecesHandOutEveryByteAtMostAPieceAtATime) {
  GInputStream* range = open(7, content_.size() - 7);
  GInputStream* pieces = newPieceStream(range, 3840);
  // The range is released here but is still read through pieces below, so the piece stream keeps
  // its base alive.
  g_object_unref(range);
  std::string out;
  std::vector<gssize> sizes;
  EXPECT_EQ(readAllAsync(pieces, 8192, out, &sizes), "");
  EXPECT_TRUE(out == content_.substr(7));
  // Each 8192-byte asynchronous request returns at most one 3840-byte piece.
  EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), 3840);
  EXPECT_EQ(sizes.back(), 0);

  // Reads smaller than a piece and blocking reads pass through unchanged.
  GInputStream* memory = g_memory_input_stream_new_from_data(content_.data(), 10000, nullptr);
  GInputStream* small = newPieceStream(memory, 4096);
  g_object_unref(memory);
  std::string buffer(10000, '\0');
  EXPECT_EQ(g_input_stream_read(small, buffer.data(), 100, nullptr, nullptr), 100);
  EXPECT_EQ(g_input_stream_read(small, buffer.data(), buffer.size(), nullptr, nullptr), 4096);
  // The two reads above took 100 and 4096 bytes, which leaves 10000 − 4196 = 5804 bytes.
  EXPECT_EQ(readAll(small, 4096).size(), 10000u - 4196u);
  g_object_unref(small);

  // An error of the base stream reaches the reader.
  GInputStream* shrinking = open(0, content_.size());
  GInputStream* failing = newPieceStream(shrinking, 3840);
  g_object_unref(shrinking);
  // The file is cut to 100 bytes after wrapping. Those 100 bytes arrive and then the base stream's
  // error passes through.
  ASSERT_EQ(::truncate(file_.c_str(), 100), 0);
  out.clear();
  EXPECT_EQ(readAllAsync(failing, 8192, out), "the file is shorter than when it was opened");
  EXPECT_EQ(out.size(), 100u);
  g_object_unref(failing);
}

}  // namespace
}  // namespace ambrel::files
