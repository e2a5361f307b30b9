/*
 * Turns the run's counts into terminal text, keeping its state between calls in the caller's
 * Progress. StartProgress has to come first, since it sets the clock, the total and whether
 * drawing is on. UpdateProgress then draws and sets `shown`, which ClearProgress tests and resets.
 * SummaryLine uses no Progress and only returns its text, so the caller has to write it.
 */
#include "run/progress.h"

#include <unistd.h>

#include <cstdio>

#include "run/console.h"

namespace qv {
namespace {

// Clears the terminal line the cursor is on.
constexpr std::string_view kClearLine = "\r\x1b[K";

// Shortest time between two redraws.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// A duration as h:mm:ss.
std::string Clock(double seconds) {
  // Negated so that NaN is caught along with negative values; the upper bound keeps the cast below
  // in range.
  if (!(seconds >= 0.0) || seconds > 1e8) return "--:--:--";
  const auto s = static_cast<long long>(seconds + 0.5);
  char buf[32];
  // 3725.6 s rounds to 3726 and gives 1:02:06.
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

void WriteRaw(std::string_view text) {
  // Written by size, as a string_view need not end in a null character.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void StartProgress(Progress& progress, std::int64_t total, bool allowed) {
  progress.total = total;
  progress.start = std::chrono::steady_clock::now();
  // Counting from the start holds back the first redraw for a full interval, unless the last fit
  // ends sooner.
  progress.last_draw = progress.start;
  progress.enabled = allowed && isatty(STDERR_FILENO) != 0 && isatty(STDOUT_FILENO) == 0;
  progress.shown = false;
}

double ElapsedSeconds(const Progress& progress) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start)
      .count();
}

void UpdateProgress(Progress& progress, const RunTally& tally) {
  if (!progress.enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - progress.last_draw < kRedrawEvery && tally.fits < progress.total) return;
  progress.last_draw = now;
  const double elapsed = ElapsedSeconds(progress);
  const double rate = elapsed > 0.0 ? static_cast<double>(tally.fits) / elapsed : 0.0;
  // With 50 of 200 fits done in 10 s, the rate is 5.0 and 150 / 5.0 leaves 0:00:30. Without a
  // rate, -1.0 makes Clock give dashes.
  const double left =
      rate > 0.0 ? static_cast<double>(progress.total - tally.fits) / rate : -1.0;
  char buf[160];
  std::snprintf(buf, sizeof buf, "quorvendale: %lld of %lld fits, %.1f fits/s, %s left",
                static_cast<long long>(tally.fits), static_cast<long long>(progress.total),
                rate, Clock(left).c_str());
  // Clearing first keeps the tail of a longer earlier line from showing.
  std::string line(kClearLine);
  line += buf;
  FlushConsole();
  WriteRaw(line);
  progress.shown = true;
}

void ClearProgress(Progress& progress) {
  // Without a drawn line no escape sequence is sent, so redirected standard error stays free of
  // them.
  if (!progress.shown) return;
  WriteRaw(kClearLine);
  progress.shown = false;
}

std::string SummaryLine(const RunTally& tally, double seconds, int stop_status,
                        const std::string& signal_name) {
  char buf[256];
  std::string stopped;
  if (!signal_name.empty()) {
    stopped = "run interrupted by " + signal_name + " (exit status " +
              std::to_string(stop_status) + "), ";
  } else if (stop_status != 0) {
    stopped = "run stopped (exit status " + std::to_string(stop_status) + "), ";
  }
  std::snprintf(buf, sizeof buf,
                "quorvendale: %s%lld fits processed, %lld with problems (logs kept), "
                "%lld tables written in %.2f s\n",
                stopped.c_str(), static_cast<long long>(tally.fits),
                static_cast<long long>(tally.problems), static_cast<long long>(tally.tables),
                seconds);
  std::string line = buf;
  if (tally.past_law > 0) {
    // The newline comes off so that the clause joins the same line, and goes back on after it.
    line.pop_back();
    line += "; " + std::to_string(tally.past_law) +
            " with a band reaching past their extinction law's range (unreddened there, see "
            "law_coverage)\n";
  }
  return line;
}

}  // namespace qv
