#include "run/heap_layout.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace qv {
namespace {

// Blocks up to this size come from the heap rather than from a mapping of
// their own (the allocator's default starts at 128 kB, below a fit file's
// text), so that they lie in the heap's huge pages.
constexpr int kMmapThreshold = 8 << 20;
// The allocator's documented defaults of the two settings changed here.
constexpr int kDefaultMmapThreshold = 128 << 10;
constexpr int kDefaultTopPad = 128 << 10;

// The allocator's bookkeeping around a block: a chunk begins 16 bytes
// before the block it holds, and the last 8 bytes of a chunk's request may
// lie in the next chunk's size field.
constexpr std::uintptr_t kChunkHeader = 16;
constexpr std::uintptr_t kSizeField = 8;
// The least block that moves the free end: larger than any size the
// allocator keeps in its small lists, so that it is carved from the free end.
constexpr std::uintptr_t kMinPad = 64u << 10;

// Sizes of a huge page this code accepts: x86-64 and 4 kB-page arm64 have
// 2 MB; a system whose huge pages are larger (32 MB with 16 kB pages, 512 MB
// with 64 kB pages) would hold that much memory for a few megabytes of use.
constexpr std::size_t kMinHugePage = 64u << 10;
constexpr std::size_t kMaxHugePage = 2u << 20;

// The first bytes of a small text file, or "" when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

std::uintptr_t RoundUp(std::uintptr_t x, std::size_t to) { return (x + to - 1) / to * to; }

// The block that moves the heap's free end to the boundary. Never freed:
// freed, it would be handed out again below the huge pages. Only its first
// bytes are ever touched; the rest is address space, not memory.
void* kept_block = nullptr;

}  // namespace

std::size_t HugePageBytes(const std::string& sys_dir) {
  const std::string enabled = ReadSmallFile(sys_dir + "/enabled");
  if (enabled.empty() || enabled.find("[never]") != std::string::npos) return 0;
  const std::string text = ReadSmallFile(sys_dir + "/hpage_pmd_size");
  std::size_t bytes = 0;
  const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  const char* const text_end = text.data() + text.size();
  if (ec != std::errc() || (rest != text_end && *rest != '\n')) {
    return 0;
  }
  const bool power_of_two = bytes != 0 && (bytes & (bytes - 1)) == 0;
  return power_of_two && bytes >= kMinHugePage && bytes <= kMaxHugePage ? bytes : 0;
}

std::string HeapLayoutRefusal(const char* setting, bool address_space_limited,
                              std::size_t huge_page_bytes) {
  if (setting != nullptr && std::string_view(setting) == "off") return "QV_HEAP_LAYOUT is off";
  if (address_space_limited) return "the address space is limited";
  if (huge_page_bytes == 0) return "the system offers no transparent huge pages of at most 2 MB";
  return "";
}

HeapLayout PrepareHeap(const HeapPlan& plan) {
  static std::atomic<bool> prepared{false};
  HeapLayout layout;
  if (prepared.exchange(true)) {
    layout.why_not = "the heap was prepared already";
    return layout;
  }
  if (kSanitizedAllocator) {
    layout.why_not = "the allocator is a sanitizer's";
    return layout;
  }
  struct rlimit limit;
  const bool limited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  const std::size_t huge = HugePageBytes();
  layout.why_not = HeapLayoutRefusal(std::getenv("QV_HEAP_LAYOUT"), limited, huge);
  if (!layout.why_not.empty()) return layout;
  if (plan.huge_pages == 0) {
    layout.why_not = "no huge pages were asked for";
    return layout;
  }
  const std::size_t region = huge * plan.huge_pages;
  // Before anything process-wide changes, the allocator is checked with its
  // settings as they are: a block of kMinPad (below its default mapping
  // threshold, above its small lists) must be carved from the heap's free
  // end. Otherwise the allocator is not the C library's (a memory checker's,
  // say) or its heap is not one piece, and nothing is changed. The probe
  // goes back into the free end.
  {
    const std::uintptr_t probe_end =
        reinterpret_cast<std::uintptr_t>(sbrk(0)) - mallinfo2().keepcost;
    void* probe = std::malloc(kMinPad);
    const bool from_free_end = reinterpret_cast<std::uintptr_t>(probe) == probe_end + kChunkHeader;
    std::free(probe);
    if (!from_free_end) {
      layout.why_not = "the allocator does not hand out the brk heap";
      return layout;
    }
  }
  // Every check passed. Blocks up to kMmapThreshold come from the heap, and
  // the heap keeps this much free room above its last block, both when it
  // grows and when it gives memory back: the region is made in one step and
  // giving back never cuts into it. Both only change where blocks lie.
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TOP_PAD, static_cast<int>(region + kMinPad));

  // The heap's free end: its last chunk, which the allocator carves new
  // blocks from, ends where the heap ends.
  const auto heap_end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t free_end = heap_end - mallinfo2().keepcost;
  const std::uintptr_t start = RoundUp(free_end + kChunkHeader + kMinPad, huge);
  // A block whose chunk reaches from the free end to one chunk header below
  // the boundary: the next block then begins at the boundary.
  const std::size_t pad = start - kChunkHeader - free_end - kSizeField;
  void* block = std::malloc(pad);
  // The block must have come from the free end: otherwise the allocator is
  // not the C library's (a memory checker's, say) or its heap is not one
  // piece. Whenever the layout is given up from here on, the block is given
  // back and the allocator's settings go back to their documented defaults,
  // so that a refused layout leaves the process as it found it.
  const auto give_up = [&](const char* why) {
    std::free(block);
    mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    layout.why_not = why;
    return layout;
  };
  if (reinterpret_cast<std::uintptr_t>(block) != free_end + kChunkHeader) {
    // The probe above came from the free end, so this is not expected.
    return give_up("the allocator does not hand out the brk heap");
  }
  // The free end is now one chunk header below the boundary, and the heap
  // reaches past the region. A limit on the data segment or a mapping just
  // above the heap makes the allocator take the rest elsewhere instead.
  const auto new_heap_end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (new_heap_end - mallinfo2().keepcost != start - kChunkHeader ||
      new_heap_end < start + region) {
    return give_up("the heap did not grow in one piece");
  }
  if (madvise(reinterpret_cast<void*>(start), region, MADV_HUGEPAGE) != 0) {
    return give_up("the kernel refused huge pages for the heap");
  }
  kept_block = block;
  layout.advised = true;
  layout.start = start;
  layout.bytes = region;
  return layout;
}

}  // namespace qv
