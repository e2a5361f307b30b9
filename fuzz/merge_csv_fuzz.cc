// A share catalogue in CSV, read and merged as `quorvendale merge` does.
#include <cstdint>

#include "fuzz/merge_share.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qv::fuzz::MergeShare(data, size, ".csv");
}
