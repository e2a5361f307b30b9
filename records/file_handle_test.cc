/*
 * Checks FileHandle's ownership against the kernel's own view: /dev/null descriptors pass between
 * holders, and fcntl tells after each step whether the number is still open.
 */
#include "records/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace qv {
namespace {

static_assert(!std::is_copy_constructible_v<FileHandle>);
static_assert(!std::is_copy_assignable_v<FileHandle>);
static_assert(std::is_nothrow_move_constructible_v<FileHandle>);

// F_GETFD fails on a closed number, but a later open may reuse that number, so check before
// opening anything else.
bool IsOpenDescriptor(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

// Each descriptor is closed exactly once, by whichever holder has it last.
TEST(FileHandleTest, OneCloseWhateverTheHolderDoes) {
  int fd = OpenNull();
  ASSERT_TRUE(IsOpenDescriptor(fd));
  {
    FileHandle a(fd);
    FileHandle b(std::move(a));
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(a.Close(), 0);  // the moved-from holder closes nothing
    EXPECT_TRUE(IsOpenDescriptor(fd));
    EXPECT_EQ(b.get(), fd);
  }
  EXPECT_FALSE(IsOpenDescriptor(fd)) << "destroying the last holder closes it";

  const int first = OpenNull();
  // Opened while first is still held, so the two numbers differ.
  const int second = OpenNull();
  FileHandle h(first);
  // The temporary is left with -1, so its destructor does not close second.
  h = FileHandle(second);
  EXPECT_FALSE(IsOpenDescriptor(first)) << "assignment closes the descriptor it replaces";
  EXPECT_TRUE(IsOpenDescriptor(second));
  FileHandle& same = h;
  // Without the self check in operator=, Close() would release second here.
  h = std::move(same);
  EXPECT_TRUE(IsOpenDescriptor(second)) << "self-assignment keeps the descriptor";
  EXPECT_EQ(h.Close(), 0);
  EXPECT_FALSE(h.is_open());
  EXPECT_FALSE(IsOpenDescriptor(second));
  EXPECT_EQ(h.Close(), 0);  // a second close is harmless

  EXPECT_FALSE(FileHandle(-5).is_open());
  EXPECT_FALSE(FileHandle().is_open());
}

}  // namespace
}  // namespace qv
