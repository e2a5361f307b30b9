// List (free-form) input. The first byte chooses the source (in memory or a
// stream) and the length of text items, the second the items of a statement
// (up to four texts, integers or reals); the statement is then made over the
// rest of the input until the source ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/reader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t layout = data[1];
  qv::fuzz::FuzzSource in(qv::fuzz::AsText(data + 2, size - 2), (mode & 1) != 0);
  if (!in.ok()) return 0;
  static constexpr int kLens[] = {1, 3, 8, 20, 80, 255, 599, qv::kTextLen};
  const int len = kLens[(mode >> 1) & 7];

  qv::fuzz::Guarded([&] {
    std::string texts[4];
    std::int32_t ints[4] = {};
    float reals[4] = {};
    for (int statement = 0; statement < 5000; ++statement) {
      std::vector<qv::ListItem> items;
      for (int k = 0; k < 4; ++k) {
        switch ((layout >> (2 * k)) & 3) {
          case 1: items.push_back(qv::ListItem::Text(&texts[k], len)); break;
          case 2: items.push_back(qv::ListItem::Int(&ints[k])); break;
          case 3: items.push_back(qv::ListItem::Real(&reals[k])); break;
          default: break;
        }
      }
      qv::IoStatus st = qv::IoStatus::kOk;
      switch (items.size()) {
        case 0: st = qv::ListRead(in.src, {}); break;
        case 1: st = qv::ListRead(in.src, {items[0]}); break;
        case 2: st = qv::ListRead(in.src, {items[0], items[1]}); break;
        case 3: st = qv::ListRead(in.src, {items[0], items[1], items[2]}); break;
        default: st = qv::ListRead(in.src, {items[0], items[1], items[2], items[3]}); break;
      }
      for (const std::string& t : texts) {
        if (!qv::fuzz::TextWellFormed(t, len)) std::abort();
      }
      if (st == qv::IoStatus::kEnd) break;
      // The statement that looks at no outcome, as most readers make it.
      if (statement == 0 && (mode & 0x10) != 0) {
        qv::MustListRead(in.src, {qv::ListItem::Real(&reals[0])}, "a real");
      }
    }
  });
  return 0;
}
