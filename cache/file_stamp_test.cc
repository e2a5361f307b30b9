#include "cache/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace qv {
namespace {

namespace fs = std::filesystem;

fs::path ScratchFile() {
  return fs::path(::testing::TempDir()) / ("qv_file_stamp_" + std::to_string(::getpid()));
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file rewritten at the same size within the same second differs from the
// version before only in the nanoseconds of its times; the stamps differ.
// Tried again (a few times at most) when a second began between the writes.
TEST(FileStamp, RewriteWithinTheSameSecondIsAnotherStamp) {
  const fs::path file = ScratchFile();
  bool same_second = false;
  for (int attempt = 0; attempt < 20 && !same_second; ++attempt) {
    Write(file, "one");
    FileStamp before, after;
    ASSERT_TRUE(StampOf(file.string(), before));
    // Past the clock tick of the kernel's file times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Write(file, "two");
    ASSERT_TRUE(StampOf(file.string(), after));
    same_second = after.mtime_sec == before.mtime_sec && after.ctime_sec == before.ctime_sec;
    if (same_second) {
      EXPECT_EQ(after.size, before.size);
      EXPECT_FALSE(after == before);
    }
  }
  EXPECT_TRUE(same_second) << "no two writes within one second";
  fs::remove(file);
}

// A same-size edit whose access and modification times are then put back,
// to the nanosecond, still gives another stamp; reading the file does not.
TEST(FileStamp, EditWithItsTimesPutBackIsAnotherStamp) {
  const fs::path file = ScratchFile();
  Write(file, "one");
  FileStamp before, read, after;
  ASSERT_TRUE(StampOf(file.string(), before));
  struct stat old;
  ASSERT_EQ(stat(file.c_str(), &old), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string text;
  std::getline(std::ifstream(file), text);
  ASSERT_TRUE(StampOf(file.string(), read));
  EXPECT_TRUE(read == before);

  Write(file, "two");
  const struct timespec times[2] = {old.st_atim, old.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_TRUE(StampOf(file.string(), after));
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.mtime_sec, before.mtime_sec);
  EXPECT_EQ(after.mtime_nsec, before.mtime_nsec);
  EXPECT_FALSE(after == before);
  fs::remove(file);
}

}  // namespace
}  // namespace qv
