// The fast reader of spectrum points against the list-input statement it
// stands for, statement by statement and as one block of rows: over the same
// records both must give the same outcome, the same values bit for bit, and
// leave the source at the same place. Rows whose last columns are only
// checked must read as rows that keep them.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/point_record.h"
#include "records/plain_reals.h"
#include "records/reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::RecordSource fast;
  fast.name = "points";
  fast.data = std::string(qv::fuzz::AsText(data, size));
  qv::RecordSource list = fast;
  qv::fuzz::Guarded([&] {
    for (int k = 0; k < 100000; ++k) {
      float l1 = 0.5f, f1 = -0.5f, l2 = 0.5f, f2 = -0.5f;
      const qv::IoStatus s1 = qv::ReadPointRecord(fast, l1, f1);
      const qv::IoStatus s2 = qv::ListRead(list, {qv::ListItem::Real(&l2), qv::ListItem::Real(&f2)});
      if (s1 != s2 || std::bit_cast<std::uint32_t>(l1) != std::bit_cast<std::uint32_t>(l2) ||
          std::bit_cast<std::uint32_t>(f1) != std::bit_cast<std::uint32_t>(f2) ||
          fast.pos != list.pos || fast.record != list.record || fast.at_end != list.at_end) {
        std::abort();
      }
      if (s1 == qv::IoStatus::kEnd) break;
    }

    // The same statements as one block of rows.
    qv::RecordSource block;
    block.name = "points";
    block.data = std::string(qv::fuzz::AsText(data, size));
    list = block;
    constexpr std::size_t kRows = 4096;
    std::vector<float> lambda(kRows, 0.5f), flux(kRows, -0.5f);
    float* const columns[] = {lambda.data(), flux.data()};
    std::size_t done = 0;
    const qv::IoStatus s1 = qv::ListReadRealRows(block, columns, kRows, done);
    qv::IoStatus s2 = qv::IoStatus::kOk;
    std::size_t read = 0;
    for (; read < kRows; ++read) {
      float l2 = 0.5f, f2 = -0.5f;
      s2 = qv::ListRead(list, {qv::ListItem::Real(&l2), qv::ListItem::Real(&f2)});
      if (std::bit_cast<std::uint32_t>(lambda[read]) != std::bit_cast<std::uint32_t>(l2) ||
          std::bit_cast<std::uint32_t>(flux[read]) != std::bit_cast<std::uint32_t>(f2)) {
        std::abort();
      }
      if (s2 != qv::IoStatus::kOk) break;
    }
    if (s1 != s2 || done != read || block.pos != list.pos || block.record != list.record ||
        block.at_end != list.at_end) {
      std::abort();
    }

    // Rows of four reals, all kept and with the last two only checked (the
    // observed spectrum's rows): the same outcome, count, position and kept
    // values.
    qv::RecordSource all;
    all.name = "points";
    all.data = std::string(qv::fuzz::AsText(data, size));
    qv::RecordSource two = all;
    std::vector<float> a(4 * kRows, 0.5f), b(2 * kRows, 0.5f);
    float* const kept_all[] = {a.data(), a.data() + kRows, a.data() + 2 * kRows, a.data() + 3 * kRows};
    float* const kept_two[] = {b.data(), b.data() + kRows, nullptr, nullptr};
    std::size_t done_all = 0, done_two = 0;
    const qv::IoStatus s_all = qv::ListReadRealRows(all, kept_all, kRows, done_all);
    const qv::IoStatus s_two = qv::ListReadRealRows(two, kept_two, kRows, done_two);
    if (s_all != s_two || done_all != done_two || all.pos != two.pos || all.record != two.record ||
        all.at_end != two.at_end) {
      std::abort();
    }
    for (std::size_t r = 0; r < kRows; ++r) {
      if (std::bit_cast<std::uint32_t>(a[r]) != std::bit_cast<std::uint32_t>(b[r]) ||
          std::bit_cast<std::uint32_t>(a[kRows + r]) != std::bit_cast<std::uint32_t>(b[kRows + r])) {
        std::abort();
      }
    }
  });
  return 0;
}
