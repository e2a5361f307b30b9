// The fast reader of spectrum points against the list-input statement it
// stands for: over the same records both must give the same outcome, the same
// values bit for bit, and leave the source at the same place.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/point_record.h"
#include "common/records/reader.h"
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
  });
  return 0;
}
