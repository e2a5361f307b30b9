/*
 * Turns the leading options of the command line into a RunOptions and cuts them off the argument
 * list, leaving the run's own arguments. ParseOptions walks the arguments once and hands shard and
 * age-bin values to ParseShard, ShardFromSlurm and ParseAgeBins, which write their option fields
 * only after the whole value has passed. The first bad value ends the walk with an error text. A
 * job count of 0 is replaced by AvailableCores once the walk is over.
 */
#include "run/options.h"

#include "catalog/catalog_writer.h"
#include "fit/age_bins.h"
#include "fit/settings.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace qv {
namespace {

// A whole decimal number that fills `text`, within [lo, hi].
bool WholeNumber(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks and takes no plus sign, and ptr must reach the end, so "2x", " 2"
  // and "+2" are refused. A number too large for 64 bits gives an error code.
  return ec == std::errc() && ptr == end && value >= lo && value <= hi;
}

// The largest number of worker threads or shards taken.
constexpr std::int64_t kMaxJobs = 1024;
constexpr std::int64_t kMaxShards = kMaxShares;

}  // namespace

bool ParseShard(const std::string& text, RunOptions& options) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  std::int64_t index = 0, count = 0;
  // The count is read first because it bounds the index: with a count of 5 the index may be 0 to
  // 4, so "2/5" passes and "5/5" fails.
  if (!WholeNumber(std::string_view(text).substr(slash + 1), 1, kMaxShards, count)) return false;
  if (!WholeNumber(std::string_view(text).substr(0, slash), 0, count - 1, index)) return false;
  options.shard_index = static_cast<std::int32_t>(index);
  options.shard_count = static_cast<std::int32_t>(count);
  return true;
}

bool ParseAgeBins(const std::string& text, RunOptions& options, std::string& error) {
  const std::string usage =
      "--age-bins takes age-bin edges in Gyr, above 0, strictly increasing and separated by "
      "commas (such as 0.01,0.1,1,5)";
  std::vector<float> edges;
  std::size_t start = 0;
  while (true) {
    // For the last item find gives npos, which min turns into the text's length, so the item runs
    // to the end and the loop then stops. "1," leaves start at that length: one more item, empty,
    // and so refused.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = std::string_view(text).substr(start, comma - start);
    float value = 0.0f;
    const char* end = item.data() + item.size();
    const auto [ptr, ec] = std::from_chars(item.data(), end, value);
    if (item.empty() || ec != std::errc() || ptr != end) {
      error = usage + ", not \"" + text + "\"";
      return false;
    }
    edges.push_back(value);
    if (comma == text.size()) break;
    start = comma + 1;
  }
  // The loop checks only that each item is a number. "5,1" gets through it, and so does "nan",
  // which from_chars accepts; this call has to refuse them.
  const std::string problem = AgeBinEdgesProblem(edges);
  if (!problem.empty()) {
    error = usage + ": " + problem;
    return false;
  }
  options.age_bins_gyr = std::move(edges);
  return true;
}

bool ShardFromSlurm(RunOptions& options, std::string& error) {
  const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
  const char* count = std::getenv("SLURM_ARRAY_TASK_COUNT");
  const char* min = std::getenv("SLURM_ARRAY_TASK_MIN");
  if (id == nullptr || count == nullptr || min == nullptr) {
    error = "--shard slurm: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT and "
            "SLURM_ARRAY_TASK_MIN must be set (submit with sbatch --array)";
    return false;
  }
  // An array of separate indices (--array=2,5) or with a step has a count
  // that does not span its range: its indices are no shard numbers.
  const char* max = std::getenv("SLURM_ARRAY_TASK_MAX");
  std::int64_t i = 0, n = 0, m = 0, top = 0;
  // The numbers must be parsed before they are compared. With --array=3-6, task 5 has i = 5, m = 3
  // and n = 4: 5 - 3 = 2 is below 4, and 6 - 3 + 1 = 4 equals n, giving shard 2 of 4. With
  // --array=2,5 the span is 5 - 2 + 1 = 4 but n is 2, so it is refused. The span is not tested
  // when SLURM_ARRAY_TASK_MAX is unset.
  if (!WholeNumber(id, 0, INT32_MAX, i) || !WholeNumber(count, 1, kMaxShards, n) ||
      !WholeNumber(min, 0, INT32_MAX, m) || i < m || i - m >= n ||
      !(max == nullptr || (WholeNumber(max, 0, INT32_MAX, top) && top - m + 1 == n))) {
    error = std::string("--shard slurm: inconsistent array variables SLURM_ARRAY_TASK_ID=") +
            id + " SLURM_ARRAY_TASK_COUNT=" + count + " SLURM_ARRAY_TASK_MIN=" + min +
            (max != nullptr ? std::string(" SLURM_ARRAY_TASK_MAX=") + max : std::string()) +
            " (the array must be one contiguous range such as --array=0-7; to rerun some "
            "tasks give --shard I/N)";
    return false;
  }
  options.shard_index = static_cast<std::int32_t>(i - m);
  options.shard_count = static_cast<std::int32_t>(n);
  return true;
}

bool ParseOptions(std::vector<std::string>& args, RunOptions& options, std::string& error) {
  std::size_t k = 0;
  // The value of an option given as "--name=value", "--name value" or, for
  // one-letter names, "-jvalue" / "-j value".
  auto value_of = [&](std::string_view name, std::string_view alias, std::string& value) {
    // Returns 1 with value set, 0 when this argument is not the named option, and -1 when it is
    // but nothing follows. In the two-word form k moves on to the value, and the loop's own
    // increment then steps past it.
    const std::string& a = args[k];
    if (a == name || (!alias.empty() && a == alias)) {
      if (k + 1 >= args.size()) return -1;
      value = args[++k];
      return 1;
    }
    // Requiring '=' right after the name keeps "--jobs2" from being read as --jobs.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
      value = a.substr(name.size() + 1);
      return 1;
    }
    if (!alias.empty() && a.size() > alias.size() && a.compare(0, alias.size(), alias) == 0) {
      value = a.substr(alias.size());
      return 1;
    }
    return 0;
  };
  for (; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--") {
      // Steps past "--" so that the erase after the loop removes it as well.
      ++k;
      break;
    }
    std::string value;
    int got = 0;
    if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--check") {
      options.check = true;
    } else if (a == "--strict") {
      options.strict = true;
    } else if (a == "--properties") {
      options.properties = true;
    } else if ((got = value_of("--jobs", "-j", value)) != 0) {
      // Any nonzero result enters the branch, -1 included, so a missing value gets this option's
      // own message.
      std::int64_t n = 0;
      if (got < 0 || !WholeNumber(value, 0, kMaxJobs, n)) {
        error = "--jobs takes a whole number from 0 (all cores) to 1024";
        return false;
      }
      options.jobs = static_cast<std::int32_t>(n);
    } else if ((got = value_of("--catalog", "", value)) != 0) {
      CatalogFormat format;
      if (got < 0 || !CatalogFormatOf(value, format)) {
        error = "--catalog needs a file name ending in .fits, .ecsv or .csv";
        return false;
      }
      options.catalog = value;
    } else if ((got = value_of("--law-beyond", "", value)) != 0) {
      if (got < 0 || (value != "hold" && value != "unreddened")) {
        error = "--law-beyond takes hold or unreddened";
        return false;
      }
      // Both words assign, so a later --law-beyond overrides an earlier one.
      options.law_beyond_hold = value == "hold";
    } else if ((got = value_of("--shard", "", value)) != 0) {
      if (got < 0) {
        error = "--shard takes I/N (0 <= I < N) or slurm";
        return false;
      }
      if (value == "slurm") {
        if (!ShardFromSlurm(options, error)) return false;
      } else if (!ParseShard(value, options)) {
        error = "--shard takes I/N (0 <= I < N) or slurm, not \"" + value + "\"";
        return false;
      }
    } else if ((got = value_of("--age-bins", "", value)) != 0) {
      if (got < 0) {
        error = "--age-bins takes age-bin edges in Gyr separated by commas (such as "
                "0.01,0.1,1,5)";
        return false;
      }
      if (!ParseAgeBins(value, options, error)) return false;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0 && a != "--help" &&
               a != "--version") {
      // A misspelt option would otherwise be taken for the grid file.
      error = "unknown option " + a + " (give -- before a file name that begins with --)";
      return false;
    } else {
      // The first argument that is no option ends the walk; --help and --version also land here
      // and stay in args.
      break;
    }
  }
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(k));
  // Tested after the walk, so --properties may stand before or after --catalog.
  if (options.properties && options.catalog.empty()) {
    error = "--properties writes a per-fit table beside the catalogue: give --catalog FILE too";
    return false;
  }
  if (options.jobs == 0) options.jobs = AvailableCores();
  return true;
}

std::int32_t AvailableCores() {
  cpu_set_t set;
  // The affinity mask is asked first because it can allow fewer processors than the machine has.
  // If the call fails, the count of hardware threads is used, and its 0 for "unknown" becomes 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<std::int32_t>(n) : 1;
}

}  // namespace qv
