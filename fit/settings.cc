/*
 * Deals a grid's fits out to the shares in turn and counts one share's fits directly.
 */
#include "fit/settings.h"

#include <algorithm>

namespace qv {

bool InShare(const RunSettings& run, std::int64_t position) {
  return (position - 1) % std::max(1, run.shard_count) == run.shard_index;
}

std::int32_t FitsInShare(const RunSettings& run) {
  const std::int32_t n = std::max(0, run.N_models);
  const std::int32_t count = std::max(1, run.shard_count);
  const std::int32_t index = run.shard_index;
  if (index < 0 || index >= count || index >= n) return 0;
  // With n = 10, count = 3 and index = 1 this is 8 / 3 + 1 = 3: positions 2, 5 and 8.
  return (n - 1 - index) / count + 1;
}

}  // namespace qv
