// The program's heap, laid out for a short run. A call of the program for
// one fit touches about two megabytes of fresh heap (the fit's file, the
// parsed base and its copy on the fit's grid, the filters' stretches), and
// every first touch of a 4 kB page is a page fault: on a virtual machine
// about 14 µs each, some 650 of them, more than the fit's arithmetic. Where
// the kernel offers transparent huge pages on request, one fault of a 2 MB
// page serves all of them.
//
// PrepareHeap moves the heap's next free address to a huge-page boundary,
// asks the kernel to back the next huge pages of the heap with huge pages,
// and keeps the heap from handing its large blocks out of separate mappings
// (which would fall outside those pages). It changes where blocks lie, never
// what a block holds: every result stays as it is.
//
// Only the program calls it, once, before its first fit of a run on one
// thread: it changes process-wide settings of the C library's allocator,
// which a library has no business changing for its caller. Every check comes
// before any such change. QV_HEAP_LAYOUT=off in the environment turns it off.
#ifndef QV_RUN_HEAP_LAYOUT_H_
#define QV_RUN_HEAP_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// Whether this build runs under a sanitizer, whose allocator is its own and
// which reserves terabytes of address space for its shadow memory.
inline constexpr bool kSanitizedAllocator =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

struct HeapPlan {
  // How many huge pages of the heap to request.
  std::size_t huge_pages = 2;
};

struct HeapLayout {
  // Whether a region of the heap was requested as huge pages.
  bool advised = false;
  // That region: its first byte and its size in bytes.
  std::uintptr_t start = 0;
  std::size_t bytes = 0;
  // Why nothing was requested, when nothing was.
  std::string why_not;
};

// The size of a transparent huge page on this system in bytes, read from
// `sys_dir` (/sys/kernel/mm/transparent_hugepage), or 0 where the kernel
// offers none, says it will not use them ("[never]"), or they are larger
// than 2 MB (a run would then hold far more memory than it uses).
std::size_t HugePageBytes(const std::string& sys_dir = "/sys/kernel/mm/transparent_hugepage");

// Why the heap is left as it is, or "" when it may be laid out: `setting` is
// the value of QV_HEAP_LAYOUT (null when unset; "off" turns the layout off),
// `address_space_limited` whether the process runs under RLIMIT_AS (whose
// room the kept pages would take), `huge_page_bytes` HugePageBytes().
std::string HeapLayoutRefusal(const char* setting, bool address_space_limited,
                              std::size_t huge_page_bytes);

// Lays out the heap as described above. Does nothing, and says why, where
// HeapLayoutRefusal gives a reason, the allocator is not the C library's
// heap (a sanitizer's or a memory checker's), or the heap cannot grow.
// Calls after the first do nothing.
HeapLayout PrepareHeap(const HeapPlan& plan);

}  // namespace qv

#endif  // QV_RUN_HEAP_LAYOUT_H_
