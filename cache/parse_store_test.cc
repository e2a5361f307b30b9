#include "cache/parse_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

FileStamp Stamp(std::int64_t mtime) {
  FileStamp s;
  s.inode = 7;
  s.size = 100;
  s.mtime_sec = mtime;
  return s;
}

bool Always(const std::string&) { return true; }

// Threads asking for one file at once get one parse, made once; a new stamp
// gives a new parse, and the old one stays valid for whoever holds it.
TEST(ParseStore, ThreadsShareOneParsePerStamp) {
  ParseStore<std::string> store;
  std::atomic<int> parses{0};
  auto parse = [&] {
    ++parses;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::string("first");
  };
  std::vector<std::shared_ptr<const std::string>> got(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < got.size(); ++k) {
    threads.emplace_back([&, k] { got[k] = ParseOnce(&store, "f", Stamp(1), parse, Always); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(parses.load(), 1);
  for (const auto& p : got) EXPECT_EQ(p, got[0]);

  const auto second =
      ParseOnce(&store, "f", Stamp(2), [] { return std::string("second"); }, Always);
  EXPECT_NE(second, got[0]);
  EXPECT_EQ(*got[0], "first");
  EXPECT_EQ(FindParse(store, "f", Stamp(2)), second);
  EXPECT_EQ(FindParse(store, "f", Stamp(1)), nullptr);
}

// What the store keeps: the first offer for a stamp, a later stamp over an
// earlier one, and nothing of a parse that throws or is not to be kept.
TEST(ParseStore, KeepsOnlyWhatMayBeShared) {
  ParseStore<std::string> store;
  const auto a = std::make_shared<const std::string>("a");
  const auto b = std::make_shared<const std::string>("b");
  EXPECT_EQ(OfferParse(store, "f", Stamp(1), a), a);
  EXPECT_EQ(OfferParse(store, "f", Stamp(1), b), a);
  EXPECT_EQ(OfferParse(store, "f", Stamp(2), b), b);
  EXPECT_EQ(FindParse(store, "f", Stamp(2)), b);

  EXPECT_THROW(ParseOnce(&store, "g", Stamp(1), []() -> std::string { throw 1; }, Always), int);
  EXPECT_EQ(store.entries.count("g"), 0u);
  const auto unkept = ParseOnce(
      &store, "g", Stamp(1), [] { return std::string("x"); },
      [](const std::string&) { return false; });
  EXPECT_EQ(*unkept, "x");
  EXPECT_EQ(store.entries.count("g"), 0u);
  // A parse that throws leaves an earlier entry of the file in place.
  EXPECT_THROW(ParseOnce(&store, "f", Stamp(3), []() -> std::string { throw 1; }, Always), int);
  EXPECT_EQ(FindParse(store, "f", Stamp(2)), b);
}

}  // namespace
}  // namespace qv
