#include "common/error.h"
#include "records/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/writer.h"
#include "reports/console.h"

namespace qv {
namespace {

// A scratch directory for the test program, removed at exit.
const std::string& ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qv_reader_test_XXXXXX";
    std::string d = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    return d;
  }();
  return dir;
}

std::string ScratchFile(const std::string& name, std::string_view content) {
  std::string path = ScratchDir() + "/" + name;
  WriteFileOrDie(path, content);
  return path;
}

// Items of a list statement described by letters: R real, I integer, T text.
struct Targets {
  std::vector<float> reals;
  std::vector<std::int32_t> ints;
  std::vector<std::string> texts;
  std::vector<ListItem> items;
  std::string kinds;

  explicit Targets(const std::string& k, int text_len = kTextLen) : kinds(k) {
    reals.reserve(k.size());
    ints.reserve(k.size());
    texts.reserve(k.size());
    for (char c : k) {
      if (c == 'R') {
        reals.push_back(9.0f);
        items.push_back(ListItem::Real(&reals.back()));
      } else if (c == 'I') {
        ints.push_back(9);
        items.push_back(ListItem::Int(&ints.back()));
      } else {
        texts.push_back("9");
        items.push_back(ListItem::Text(&texts.back(), text_len));
      }
    }
  }

  // The values in order: reals with nine significant digits, texts in brackets.
  std::string Render() const {
    std::string s;
    std::size_t r = 0, i = 0, t = 0;
    for (char c : kinds) {
      if (!s.empty()) s += ' ';
      char buf[32];
      if (c == 'R') {
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(reals[r++]));
        s += buf;
      } else if (c == 'I') {
        s += std::to_string(ints[i++]);
      } else {
        s += "[" + texts[t++] + "]";
      }
    }
    return s;
  }
};

IoStatus Read(RecordSource& src, const Targets& t) {
  switch (t.items.size()) {
    case 0: return ListRead(src, {});
    case 1: return ListRead(src, {t.items[0]});
    case 2: return ListRead(src, {t.items[0], t.items[1]});
    case 3: return ListRead(src, {t.items[0], t.items[1], t.items[2]});
    default: return ListRead(src, {t.items[0], t.items[1], t.items[2], t.items[3]});
  }
}

std::string NextOrEnd(RecordSource& src) {
  std::string_view rec;
  return NextRecord(src, rec) ? std::string(rec) : "<end>";
}

const char* Name(IoStatus s) {
  return s == IoStatus::kOk ? "ok" : (s == IoStatus::kError ? "error" : "end");
}

TEST(ListReadTest, Rules) {
  struct Case {
    const char* records;  // the source, records separated by line feeds
    const char* kinds;
    IoStatus status;
    const char* values;  // unchanged items show 9
    const char* next;    // the record the next statement starts at
  };
  const Case cases[] = {
      // Separators: blanks, tabs, a comma with optional blanks, record ends.
      {"1.5 2 abc\nnext", "RIT", IoStatus::kOk, "1.5 2 [abc]", "next"},
      {"1.5,2,abc", "RIT", IoStatus::kOk, "1.5 2 [abc]", "<end>"},
      {"  1.5 ,  2,abc  ", "RIT", IoStatus::kOk, "1.5 2 [abc]", "<end>"},
      {"1.5\t2\t\tabc", "RIT", IoStatus::kOk, "1.5 2 [abc]", "<end>"},
      {"1.5 2 abc\r", "RIT", IoStatus::kOk, "1.5 2 [abc]", "<end>"},  // CR before LF is a blank
      {"1.5\r\n2\r\nabc\r\nnext\r", "RIT", IoStatus::kOk, "1.5 2 [abc]", "next\r"},
      // Values go on over records; the rest of the last record is skipped.
      {"1.5\n\n2\nabc def\nnext", "RIT", IoStatus::kOk, "1.5 2 [abc]", "next"},
      {"1 2 3 4\nnext", "II", IoStatus::kOk, "1 2", "next"},
      {"1 2,\n3", "III", IoStatus::kOk, "1 2 3", "<end>"},
      // Texts: delimited values hold blanks, commas and doubled delimiters.
      {"'a b,c' x", "TT", IoStatus::kOk, "[a b,c] [x]", "<end>"},
      {"\"q\"\"r\" 'it''s'", "TT", IoStatus::kOk, "[q\"r] [it's]", "<end>"},
      {"'a/b' \"\"", "TT", IoStatus::kOk, "[a/b] []", "<end>"},
      {"'ab\ncd' x", "TT", IoStatus::kOk, "[abcd] [x]", "<end>"},
      {"'open", "T", IoStatus::kOk, "[open]", "<end>"},
      {"name/x y", "TT", IoStatus::kOk, "[name] [9]", "<end>"},
      {"'a'b c", "TT", IoStatus::kError, "[9] [9]", "<end>"},  // a separator must follow
      // Null values, repeats and the slash.
      {"1,,3", "III", IoStatus::kOk, "1 9 3", "<end>"},
      {",2", "II", IoStatus::kOk, "9 2", "<end>"},
      {"1,\n,3", "III", IoStatus::kOk, "1 9 3", "<end>"},
      {"3*7", "III", IoStatus::kOk, "7 7 7", "<end>"},
      {"2*7", "RI", IoStatus::kOk, "7 7", "<end>"},  // a value that suits both kinds
      {"2* 5", "III", IoStatus::kOk, "9 9 5", "<end>"},
      {"2*,5", "III", IoStatus::kOk, "9 9 5", "<end>"},
      {"4*1.5 2", "RR", IoStatus::kOk, "1.5 1.5", "<end>"},
      {"2*'a b'", "TT", IoStatus::kOk, "[a b] [a b]", "<end>"},
      {"1 / 5\nnext", "III", IoStatus::kOk, "1 9 9", "next"},
      {"/", "RIT", IoStatus::kOk, "9 9 [9]", "<end>"},
      {"0*5", "I", IoStatus::kError, "9", "<end>"},
      // Numbers.
      {"1.5d2 -2.5D-3", "RR", IoStatus::kOk, "150 -0.00249999994", "<end>"},
      {"+7 .5", "RR", IoStatus::kOk, "7 0.5", "<end>"},
      {"1.5+3 2-1", "RR", IoStatus::kOk, "1500 0.200000003", "<end>"},  // exponent without its letter
      {"5+", "R", IoStatus::kError, "9", "<end>"},
      {"1;2", "R", IoStatus::kError, "9", "<end>"},  // a semicolon is no separator
      {"5. -0", "RI", IoStatus::kOk, "5 0", "<end>"},
      {"1e-50 1.17549435E-38", "RR", IoStatus::kOk, "0 1.17549435e-38", "<end>"},
      {"-2147483648 +2147483647", "II", IoStatus::kOk, "-2147483648 2147483647", "<end>"},
      {"1.0", "I", IoStatus::kError, "9", "<end>"},  // an integer meeting a point
      {"1e3", "I", IoStatus::kError, "9", "<end>"},
      {"2147483648", "I", IoStatus::kError, "9", "<end>"},
      {"12a", "I", IoStatus::kError, "9", "<end>"},
      {"abc", "R", IoStatus::kError, "9", "<end>"},
      {"1.0.0", "R", IoStatus::kError, "9", "<end>"},
      {"1e", "R", IoStatus::kError, "9", "<end>"},
      {"1e40 -1e40", "RR", IoStatus::kOk, "inf -inf", "<end>"},  // beyond the range: infinity
      {"0x10", "R", IoStatus::kError, "9", "<end>"},
      {"'1.5'", "R", IoStatus::kError, "9", "<end>"},  // a delimited text is no number
      {"1.5 x", "RI", IoStatus::kError, "1.5 9", "<end>"},
      // End of the source: unfilled items keep their values.
      {"1.5", "RI", IoStatus::kEnd, "1.5 9", "<end>"},
      {"", "R", IoStatus::kEnd, "9", "<end>"},
      {"  \n \t", "R", IoStatus::kEnd, "9", "<end>"},
      // A statement without items skips one record.
      {"skipped 1 2\nnext", "", IoStatus::kOk, "", "next"},
  };
  for (const Case& c : cases) {
    RecordSource src = TextSource(c.records, "case");
    Targets t(c.kinds);
    IoStatus s = Read(src, t);
    EXPECT_EQ(Name(s), std::string(Name(c.status))) << "records [" << c.records << "] " << c.kinds;
    EXPECT_EQ(t.Render(), c.values) << "records [" << c.records << "] " << c.kinds;
    EXPECT_EQ(NextOrEnd(src), c.next) << "records [" << c.records << "] " << c.kinds;
  }
}

// Reals of list input against strtof, which rounds to the nearest float as
// well: random mantissas of 1 to 12 digits with the point anywhere, with and
// without exponents (e or E, signed or not), signs, values whose exponent
// puts them outside float range (infinity, zero) or among the subnormals,
// and long texts.
TEST(ListReadTest, RealsRoundLikeStrtof) {
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<int> digits(1, 12);
  std::uniform_int_distribution<int> exponent(-50, 45);
  std::uniform_int_distribution<int> form(0, 5);
  for (int k = 0; k < 200000; ++k) {
    std::string mantissa;
    const int n = digits(gen);
    const int point = static_cast<int>(gen() % static_cast<unsigned>(n + 2)) - 1;
    for (int d = 0; d < n; ++d) {
      if (d == point) mantissa.push_back('.');
      mantissa.push_back(static_cast<char>('0' + gen() % 10));
    }
    if (point == n) mantissa.push_back('.');
    std::string text;
    if (gen() % 3 == 0) text.push_back(gen() % 2 ? '-' : '+');
    const int e = exponent(gen);
    switch (form(gen)) {
      case 0:
        text.append(mantissa);
        break;
      case 1:
        text.append(mantissa).append("e").append(std::to_string(e));
        break;
      case 2:
        text.append(mantissa).append(e < 0 ? "E-" : "E+").append(std::to_string(std::abs(e)));
        break;
      case 3:
        text.append(mantissa).append("e+0").append(std::to_string(std::abs(e) % 10));
        break;
      case 4:
        text.append(mantissa).append(40, '0').append("e-40");
        break;
      default:
        mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
        text.append("0.000000").append(mantissa);
        break;
    }
    if (text.find_first_of("0123456789") == std::string::npos) continue;
    RecordSource src = TextSource(text, "argument 1");
    float got = 0.0f;
    ASSERT_EQ(ListRead(src, {ListItem::Real(&got)}), IoStatus::kOk) << text;
    const float want = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << ": " << got << " vs " << want;
  }
}

TEST(ListReadTest, TextsAreCutToTheirLengthWithoutTrailingBlanks) {
  struct Case {
    const char* record;
    int len;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"'ab   cd'", 5, "ab"},
      {"'ab  '", 600, "ab"},
      {"'  lead'", 600, "  lead"},
  };
  for (const Case& c : cases) {
    RecordSource src = TextSource(c.record, "case");
    std::string text = "old";
    EXPECT_EQ(ListRead(src, {ListItem::Text(&text, c.len)}), IoStatus::kOk) << c.record;
    EXPECT_EQ(text, c.expected) << c.record;
  }
  std::string long_value(700, 'x');
  RecordSource src = TextSource(long_value, "long");
  std::string text;
  ASSERT_EQ(ListRead(src, {ListItem::Text(&text)}), IoStatus::kOk);
  EXPECT_EQ(text, std::string(600, 'x'));
}

TEST(ListReadTest, EmptyFileEndsAndChangesNothing) {
  RecordSource src;
  ASSERT_TRUE(OpenOld(ScratchFile("empty.txt", ""), src));
  std::int32_t n = 5;
  EXPECT_EQ(ListRead(src, {ListItem::Int(&n)}), IoStatus::kEnd);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ListRead(src, {}), IoStatus::kEnd);
  EXPECT_TRUE(src.at_end);
}

TEST(FormattedReadTest, IntegerFields) {
  struct Case {
    const char* field;
    IoStatus status;
    std::int32_t value;
  };
  const Case cases[] = {
      {"             12", IoStatus::kOk, 12},
      {"12", IoStatus::kOk, 12},
      {"- 1 2", IoStatus::kOk, -12},      // blanks anywhere are ignored
      {"1 2 3", IoStatus::kOk, 123},
      {"+5", IoStatus::kOk, 5},
      {"", IoStatus::kOk, 0},             // an all-blank field is zero
      {"               ", IoStatus::kOk, 0},
      {"-2147483648", IoStatus::kOk, -2147483647 - 1},
      {"2147483648", IoStatus::kError, 7},
      {"1.0", IoStatus::kError, 7},
      {"12a", IoStatus::kError, 7},
      {"-", IoStatus::kError, 7},          // a sign alone is no number
      {"+ ", IoStatus::kError, 7},
      {"--1", IoStatus::kError, 7},
  };
  for (const Case& c : cases) {
    std::int32_t v = 7;
    EXPECT_EQ(Name(ParseIField(c.field, v)), std::string(Name(c.status))) << "[" << c.field << "]";
    EXPECT_EQ(v, c.value) << "[" << c.field << "]";
  }
}

TEST(FormattedReadTest, RealFieldsUnderE15_5) {
  struct Case {
    const char* field;
    IoStatus status;
    float value;
  };
  const Case cases[] = {
      {"12", IoStatus::kOk, 12e-5f},        // no point: the last five digits are decimals
      {"            12", IoStatus::kOk, 12e-5f},
      {"12.", IoStatus::kOk, 12.0f},
      {"1234567", IoStatus::kOk, 12.34567f},
      {"1.5E3", IoStatus::kOk, 1500.0f},
      {"1.5e3", IoStatus::kOk, 1500.0f},
      {"1.5D-3", IoStatus::kOk, 0.0015f},
      {"1.5+3", IoStatus::kOk, 1500.0f},    // a signed exponent without its letter
      {"1.5-03", IoStatus::kOk, 0.0015f},
      {"15E2", IoStatus::kOk, 0.015f},      // implied decimals, then the exponent
      {" - 1 2 . 5 e 1", IoStatus::kOk, -125.0f},
      {"", IoStatus::kOk, 0.0f},
      {"-0.0", IoStatus::kOk, -0.0f},
      {".5", IoStatus::kOk, 0.5f},
      {"0.1", IoStatus::kOk, 0.1f},
      {"3.4028235E38", IoStatus::kOk, 3.4028235e38f},
      {"1e-50", IoStatus::kOk, 0.0f},
      {"Infinity", IoStatus::kOk, INFINITY},
      {"1e50", IoStatus::kOk, INFINITY},
      {"abc", IoStatus::kError, -7.0f},
      {"1.2.3", IoStatus::kError, -7.0f},
      {"1.5E", IoStatus::kError, -7.0f},    // an exponent needs its digits
      {"1.5E+", IoStatus::kError, -7.0f},
      {"1.5E+  ", IoStatus::kError, -7.0f},
      {"+", IoStatus::kError, -7.0f},       // so does the mantissa
      {".", IoStatus::kError, -7.0f},
      {"E5", IoStatus::kError, -7.0f},
  };
  for (const Case& c : cases) {
    float v = -7.0f;
    EXPECT_EQ(Name(ParseEField(c.field, 5, v)), std::string(Name(c.status))) << "[" << c.field << "]";
    EXPECT_EQ(v, c.value) << "[" << c.field << "]";
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << "[" << c.field << "]";
  }
}

TEST(FormattedReadTest, RecordsUnderAA1IAndE) {
  RecordSource src = TextSource(std::string("  name with blanks   \r\n\r\nx\n") + std::string(700, 'y') +
                                    "\n            42   trailing\n         1.5E3\r\n     12",
                                "case");
  std::string text;
  char c = '?';
  std::int32_t i = 0;
  float r = 0.0f;
  EXPECT_EQ(ReadA(src, text), IoStatus::kOk);
  EXPECT_EQ(text, "  name with blanks");
  EXPECT_EQ(ReadA1(src, c), IoStatus::kOk);
  EXPECT_EQ(c, ' ');  // an empty record reads as blanks (the CR counts as one)
  EXPECT_EQ(ReadA(src, text, 10), IoStatus::kOk);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(ReadA(src, text), IoStatus::kOk);
  EXPECT_EQ(text, std::string(600, 'y'));
  EXPECT_EQ(ReadI(src, 15, i), IoStatus::kOk);  // only the first 15 columns
  EXPECT_EQ(i, 42);
  EXPECT_EQ(ReadE(src, 15, 5, r), IoStatus::kOk);
  EXPECT_EQ(r, 1500.0f);
  EXPECT_EQ(ReadE(src, 15, 5, r), IoStatus::kOk);
  EXPECT_EQ(r, 12e-5f);
  EXPECT_EQ(ReadA1(src, c), IoStatus::kEnd);
  EXPECT_EQ(ReadI(src, 15, i), IoStatus::kEnd);
  EXPECT_EQ(i, 42);
}

TEST(RecordSourceTest, RecordsOfAFile) {
  struct Case {
    const char* content;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},          // the last record needs no line feed
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a\r", "\r", "b"}},
      {"\n\n", {"", ""}},
  };
  int k = 0;
  for (const Case& c : cases) {
    RecordSource src;
    ASSERT_TRUE(OpenOld(ScratchFile("records" + std::to_string(k++), c.content), src));
    std::vector<std::string> got;
    std::string_view rec;
    while (NextRecord(src, rec)) got.emplace_back(rec);
    EXPECT_EQ(got, c.records) << "[" << c.content << "]";
    EXPECT_EQ(src.record, static_cast<int>(c.records.size())) << "[" << c.content << "]";
    EXPECT_TRUE(src.at_end);
  }
  RecordSource src;
  EXPECT_FALSE(OpenOld(ScratchDir() + "/missing.txt", src));
  EXPECT_FALSE(OpenOld(ScratchDir(), src));  // a directory is not a file to read
  RecordSource arg = TextSource("", "argument 3");
  std::string_view rec = "x";
  EXPECT_TRUE(NextRecord(arg, rec));  // an empty argument is one empty record
  EXPECT_EQ(rec, "");
  EXPECT_FALSE(NextRecord(arg, rec));
}

// Files read one after another through a recycled buffer: each source holds
// exactly its own file, whether it is longer or shorter than the one before,
// and nothing of an earlier file shows.
TEST(RecordSourceTest, RecycledBufferHoldsOnlyTheNextFile) {
  const std::string contents[] = {
      std::string(200000, 'a') + "\nend", "short\n", "", std::string(70000, 'b'),
      std::string(300000, 'c') + "\n", "x",
  };
  int k = 0;
  for (const std::string& content : contents) {
    RecordSource src;
    ASSERT_TRUE(OpenOld(ScratchFile("recycled" + std::to_string(k++), content), src));
    EXPECT_EQ(src.data, content) << "file " << k;
    std::string_view rec;
    while (NextRecord(src, rec)) {
    }
    RecycleSource(src);
    EXPECT_TRUE(src.data.empty());
    EXPECT_EQ(src.pos, 0u);
  }
}

TEST(RecordSourceTest, StandardInputIsReadOneRecordAtATime) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "fit1 10.0\nfit2", 14), 14);
  close(fds[1]);
  RecordSource src = StdinSource();
  src.stream = fdopen(fds[0], "r");
  ASSERT_NE(src.stream, nullptr);
  std::string name;
  float distance = 0.0f;
  ASSERT_EQ(ListRead(src, {ListItem::Text(&name), ListItem::Real(&distance)}), IoStatus::kOk);
  EXPECT_EQ(name, "fit1");
  EXPECT_EQ(distance, 10.0f);
  // Nothing beyond the first record has been taken from the stream.
  EXPECT_EQ(std::fgetc(src.stream), 'f');
  std::ungetc('f', src.stream);
  ASSERT_EQ(ListRead(src, {ListItem::Text(&name), ListItem::Real(&distance)}), IoStatus::kEnd);
  EXPECT_EQ(name, "fit2");
  EXPECT_EQ(src.record, 2);
  std::fclose(src.stream);
}

// Damaged input: a file cut at every length, and random bytes, go through
// every kind of statement without a crash or a read past the data.
TEST(RecordSourceTest, DamagedInputNeverCrashes) {
  const std::string full =
      "    3   [N_base]\n'name one' 1.5e3, 2 ,, 4*0.5 / tail\r\n\"q\"\"x\n  -12  1.5D+02\n"
      "2*'ab' 3* 7.0 1e\n         12345.67    9\n";
  auto exercise = [](RecordSource& src) {
    std::string t;
    float r = 0.0f;
    std::int32_t i = 0;
    char c;
    for (int round = 0; round < 20 && !src.at_end; ++round) {
      switch (round % 6) {
        case 0: ListRead(src, {ListItem::Int(&i), ListItem::Text(&t)}); break;
        case 1: ListRead(src, {ListItem::Text(&t), ListItem::Real(&r), ListItem::Int(&i)}); break;
        case 2: ReadE(src, 15, 5, r); break;
        case 3: ReadI(src, 15, i); break;
        case 4: ReadA1(src, c); break;
        default: ReadA(src, t); break;
      }
    }
  };
  for (std::size_t n = 0; n <= full.size(); ++n) {
    RecordSource src = TextSource(std::string_view(full).substr(0, n), "cut");
    exercise(src);
  }
  std::mt19937 rng(3);
  const char alphabet[] = " \t\r\n,/'\"*0123456789.eEdD+-xa";
  for (int k = 0; k < 2000; ++k) {
    std::string s;
    for (std::size_t n = rng() % 40; n > 0; --n) s += alphabet[rng() % (sizeof alphabet - 1)];
    RecordSource src = TextSource(s, "random");
    exercise(src);
  }
}

TEST(FileExistsTest, NamesWithoutTrailingBlanks) {
  std::string file = ScratchFile("exists.txt", "x");
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {file, true},
      {file + "   ", true},   // trailing blanks are not part of the name
      {ScratchDir(), true},   // a directory counts
      {" " + file, false},    // a leading blank is
      {file + ".missing", false},
      {"", false},
      {"     ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << "[" << c.name << "]";
}

// The run stop `body` throws (status 0 when it throws none).
template <class Body>
Error StopOf(Body&& body) {
  try {
    body();
  } catch (const Error& stop) {
    return stop;
  }
  return Error(ErrorKind::kInputOutput, "");
}

TEST(FailInputTest, StopsTheRunNamingSourceRecordAndExpectation) {
  RecordSource src = TextSource("1.0", "argument 2");
  Error stop = StopOf([&] {
    std::int32_t n;
    MustListRead(src, {ListItem::Int(&n)}, "an integer count");
  });
  EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput);
  EXPECT_EQ(std::string(stop.what()), "argument 2: record 1: expected an integer count");
  RecordSource empty = TextSource("", "standard input");
  stop = StopOf([&] {
    std::string_view rec;
    NextRecord(empty, rec);
    std::int32_t n;
    MustListRead(empty, {ListItem::Int(&n)}, "the fit count");
  });
  EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput);
  EXPECT_EQ(std::string(stop.what()),
            "standard input: record 2: end of input, expected the fit count");
}

}  // namespace
}  // namespace qv
