// Formatted input under A, A1, Iw and Ew.d, and the field conversions. The
// first byte chooses the source (in memory or a stream), the next four a
// cycle of statements: each byte's low two bits the edit descriptor, its
// high six the field width (and for E the digits). The statements are made
// over the rest of the input until the source ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/reader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t* ops = data + 1;
  qv::fuzz::FuzzSource in(qv::fuzz::AsText(data + 5, size - 5), (mode & 1) != 0);
  if (!in.ok()) return 0;

  qv::fuzz::Guarded([&] {
    for (int statement = 0; statement < 5000; ++statement) {
      const std::uint8_t op = ops[statement % 4];
      const int width = (op >> 2) + 1;
      qv::IoStatus st = qv::IoStatus::kOk;
      switch (op & 3) {
        case 0: {
          std::string text;
          const int len = (mode & 2) != 0 ? width : qv::kTextLen;
          st = qv::ReadA(in.src, text, len);
          if (!qv::fuzz::TextWellFormed(text, len)) std::abort();
          // The field conversions over the text of the record, as callers
          // that hold the record use them.
          std::int32_t i = 0;
          float e = 0.0f;
          qv::ParseIField(text, i);
          qv::ParseEField(text, width % 10, e);
          break;
        }
        case 1: {
          char c = ' ';
          st = qv::ReadA1(in.src, c);
          break;
        }
        case 2: {
          std::int32_t value = 0;
          st = qv::ReadI(in.src, width, value);
          break;
        }
        default: {
          float value = 0.0f;
          st = qv::ReadE(in.src, width, width % 10, value);
          break;
        }
      }
      if (st == qv::IoStatus::kEnd) break;
    }
  });
  return 0;
}
