#include "framework/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_folder.h"

namespace ambrel::files {
namespace {

using testing::TempFolder;

// The app's own folders are the whole file system here.
struct Everything final {
  Everything() { scope.allowTree("/"); }
  FileScope scope;
};

TEST(WholeRead, RefusesAFileAboveTheLimitBeforeReadingAByte) {
  TempFolder dir;
  const std::uint64_t sizes[] = {kWholeReadLimitBytes + 1, 2362232012};  // just above, and a 2.2 GiB drawing
  for (const std::uint64_t size : sizes) {
    const auto file = dir.write("large.pdf", "%PDF-1.7\n");
    std::filesystem::resize_file(file, size);  // sparse: no disk is used
    const WholeFile read = readPermittedFile(Everything().scope, file.string());
    EXPECT_FALSE(read.ok()) << size;
    EXPECT_EQ(read.tooLargeSize, size);
    EXPECT_EQ(read.errorText(), "file too large to read whole (" + std::to_string(size) +
                                    " bytes, more than 1073741824)");
    EXPECT_EQ(read.bytes.capacity(), 0u) << "nothing is held for a refused file";
  }
}

TEST(WholeRead, HoldsAFileInABufferOfExactlyItsSize) {
  TempFolder dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{(1 << 20) + 17}}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7);
    const auto file = dir.write("sized.pdf", content);
    const WholeFile read = readPermittedFile(Everything().scope, file.string());
    ASSERT_TRUE(read.ok()) << read.errorText();
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), content) << size;
    EXPECT_EQ(read.bytes.capacity(), size) << "the buffer never grows past the file's size";
  }
}

TEST(WholeRead, ReadsOnToTheEndOfAFileLongerThanItsReportedSize) {
  // The system reports 0 bytes for this file and then gives its content, as a
  // file that grows while it is read gives more than its size at the open.
  const WholeFile read = readPermittedFile(Everything().scope, "/proc/self/status");
  ASSERT_TRUE(read.ok()) << read.errorText();
  const std::string text(read.bytes.begin(), read.bytes.end());
  EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace ambrel::files
