#include "run/heap_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A value of /proc/vmstat, or -1.
long VmStat(const std::string& name) {
  std::ifstream in("/proc/vmstat");
  std::string key;
  long value = 0;
  while (in >> key >> value) {
    if (key == name) return value;
  }
  return -1;
}

// The kilobytes of anonymous huge pages the process holds in the mapping
// that contains `address`, from /proc/self/smaps.
long HugeKilobytesAt(std::uintptr_t address) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    unsigned long lo = 0, hi = 0;
    char dash = 0;
    if (std::sscanf(line.c_str(), "%lx%c%lx", &lo, &dash, &hi) == 3 && dash == '-' &&
        line.find(' ') > line.find('-')) {
      inside = lo <= address && address < hi;
    } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
      return std::strtol(line.c_str() + std::strlen("AnonHugePages:"), nullptr, 10);
    }
  }
  return 0;
}

TEST(HugePageBytes, ReadsTheKernelsSettings) {
  struct Case {
    const char* enabled;
    const char* size;
    std::size_t expected;
  };
  const Case cases[] = {
      {"always [madvise] never\n", "2097152\n", 2097152},
      {"[always] madvise never\n", "2097152\n", 2097152},
      {"always madvise [never]\n", "2097152\n", 0},
      {"always [madvise] never\n", "536870912\n", 0},  // 512 MB: far too large
      {"always [madvise] never\n", "33554432\n", 0},   // 32 MB: too large
      {"always [madvise] never\n", "4194304\n", 0},    // 4 MB: too large
      {"always [madvise] never\n", "3000000\n", 0},    // not a power of two
      {"always [madvise] never\n", "2097152 kB\n", 0},
      {"always [madvise] never\n", "", 0},
      {nullptr, "2097152\n", 0},  // no "enabled": no huge pages
  };
  const fs::path dir = fs::path(::testing::TempDir()) / "qv_thp";
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.enabled != nullptr) std::ofstream(dir / "enabled") << c.enabled;
    std::ofstream(dir / "hpage_pmd_size") << c.size;
    EXPECT_EQ(HugePageBytes(dir.string()), c.expected)
        << "enabled \"" << (c.enabled ? c.enabled : "(none)") << "\", size \"" << c.size << "\"";
  }
  fs::remove_all(dir);
  EXPECT_EQ(HugePageBytes((dir / "missing").string()), 0u);
}

// The off switch, a limit on the address space and the lack of small huge
// pages each leave the heap alone; only all clear lets it be laid out.
TEST(HeapLayoutRefusal, LeavesTheHeapAloneWhenAsked) {
  struct Case {
    const char* setting;
    bool limited;
    std::size_t huge;
    bool refused;
  };
  const Case cases[] = {
      {nullptr, false, 2u << 20, false}, {"on", false, 2u << 20, false},
      {"", false, 2u << 20, false},      {"off", false, 2u << 20, true},
      {nullptr, true, 2u << 20, true},   {nullptr, false, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!HeapLayoutRefusal(c.setting, c.limited, c.huge).empty(), c.refused)
        << "setting " << (c.setting ? c.setting : "(unset)") << ", limited " << c.limited
        << ", huge " << c.huge;
  }
}

// The whole test program's heap is laid out once; what follows checks where
// blocks then lie and what backs them.
TEST(PrepareHeap, LaterBlocksLieInHugePages) {
  const HeapLayout layout = PrepareHeap(HeapPlan{});
  const std::size_t huge = HugePageBytes();
  if (!layout.advised) {
    // Only a system without huge pages, a foreign allocator or an address
    // space the heap cannot grow in (a limit on the data segment, a mapping
    // just above the heap) may leave the heap as it is.
    EXPECT_FALSE(layout.why_not.empty());
    if (huge != 0 && std::getenv("QV_HEAP_LAYOUT") == nullptr) {
      EXPECT_TRUE(layout.why_not.find("sanitizer") != std::string::npos ||
                  layout.why_not.find("brk heap") != std::string::npos ||
                  layout.why_not.find("address space") != std::string::npos ||
                  layout.why_not.find("grow in one piece") != std::string::npos)
          << layout.why_not;
    }
    GTEST_SKIP() << "heap left as it is: " << layout.why_not;
  }
  ASSERT_NE(huge, 0u);
  EXPECT_EQ(layout.start % huge, 0u);
  EXPECT_EQ(layout.bytes, 2 * huge);

  // A block as large as a fit file's text comes from the heap, inside the
  // region, not from a mapping of its own.
  const std::size_t size = 1u << 20;
  const long fallbacks_before = VmStat("thp_fault_fallback");
  char* block = static_cast<char*>(std::malloc(size));
  ASSERT_NE(block, nullptr);
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  EXPECT_GE(at + 64, layout.start);
  EXPECT_LE(at + size, layout.start + layout.bytes);
  std::memset(block, 1, size);

  const long huge_kb = HugeKilobytesAt(layout.start);
  if (huge_kb == 0 && VmStat("thp_fault_fallback") > fallbacks_before) {
    std::free(block);
    GTEST_SKIP() << "the kernel had no free huge page at hand (thp_fault_fallback rose)";
  }
  EXPECT_GE(huge_kb, static_cast<long>(huge / 1024));
  std::free(block);

  // A second call changes nothing.
  const HeapLayout again = PrepareHeap(HeapPlan{});
  EXPECT_FALSE(again.advised);
  EXPECT_EQ(again.why_not, "the heap was prepared already");
}

}  // namespace
}  // namespace qv
