#include "common/error.h"
#include "catalog/merge.h"

#include <fcntl.h>
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/catalog_writer.h"
#include "reports/console.h"

namespace qv {
namespace {

using cattest::ReadAll;
using cattest::SyntheticFit;
using cattest::SyntheticRun;
using cattest::TempDir;

// Writes the catalogue of share `index` of `count` of a run of `n` fits
// (count 1: the whole run), skipping fit `skip` when given.
void WriteShare(const std::string& path, std::int32_t n, std::int32_t index, std::int32_t count,
                std::int32_t skip = 0, float t_cut = 0.5f, bool law_beyond_hold = false) {
  RunSettings run = SyntheticRun(n);
  run.t_cutGyr = t_cut;
  run.law_beyond_hold = law_beyond_hold;
  run.shard_index = index;
  run.shard_count = count;
  CatalogWriter w;
  ASSERT_TRUE(OpenCatalog(path, run, w));
  for (std::int32_t p = 1; p <= n; ++p) {
    if ((p - 1) % count == index && p != skip) AppendCatalogFit(w, SyntheticFit(p));
  }
  CollectedOutput out;
  ASSERT_TRUE(FinishCatalog(w, out));
}

const char* const kExtensions[] = {".fits", ".ecsv", ".csv"};

// "<stem><i><ext>", built by appending: the chained operator+ form trips a
// false -Wrestrict in g++ 12.
std::string Named(const char* stem, int i, const std::string& ext) {
  std::string name = stem;
  name += std::to_string(i);
  name += ext;
  return name;
}

// Runs the tool with `args` (no shell: any number of arguments, empty ones
// too), standard error to `err`, at most `open_files` files open at once (0:
// the limit of this process); returns its exit status.
int RunTool(const std::vector<std::string>& args, std::string& err, const std::string& dir,
            rlim_t open_files = 0) {
  const std::string err_path = dir + "/stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit limit = {open_files, open_files};
    if (open_files > 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    const int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(QV_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QV_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  err = cattest::ReadAll(err_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Replaces the card of `key` in the catalogue table of a FITS file, and its
// checksums with ones that fit the change (as another program would write).
void SetCard(const std::string& path, const char* key, const std::string& card) {
  fitsfile* f = nullptr;
  int status = 0;
  fits_open_file(&f, path.c_str(), READWRITE, &status);
  char extname[] = "QV_CATALOG";
  fits_movnam_hdu(f, BINARY_TBL, extname, 0, &status);
  fits_update_card(f, key, card.c_str(), &status);
  fits_write_chksum(f, &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0) << path << " " << card;
}

// Merges as the program does: an error's message goes to standard error
// (after "quorvendale merge: " when the shares are not one run's, else after
// "quorvendale: ") and status 2 is returned.
int Merge(const std::string& out, const std::vector<std::string>& inputs) {
  CollectedOutput console;
  int status = 0;
  try {
    status = MergeCatalogs(out, inputs, console);
  } catch (const Error& stop) {
    const bool shares = stop.kind() == ErrorKind::kMergeShares;
    std::fprintf(stderr, "%s%s\n", shares ? "quorvendale merge: " : "quorvendale: ", stop.what());
    status = 2;
  }
  for (const auto& [at, line] : console.errors()) std::fprintf(stderr, "quorvendale: %s", line.c_str());
  return status;
}

TEST(MergeCatalogs, SharesJoinIntoTheWholeRunsCatalogueByteForByte) {
  struct Case {
    std::int32_t fits, shares;
    float t_cut;  // an age cut that is no number has no FITS number either
    bool hold = false;  // --law-beyond hold, which the catalogue records
  } cases[] = {{7, 3, 0.5f},  {7, 1, 0.5f},           {3, 4, 0.5f},
               {10, 2, 0.5f}, {5, 2, std::nanf("")}, {7, 3, 0.5f, true}};
  for (const char* ext : kExtensions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ext) + " fits " + std::to_string(c.fits) + " shares " +
                   std::to_string(c.shares) + (c.hold ? " law held" : ""));
      TempDir dir;
      WriteShare(dir / (std::string("whole") + ext), c.fits, 0, 1, 0, c.t_cut, c.hold);
      if (std::string(ext) != ".csv") {
        const std::string text = ReadAll(dir / (std::string("whole") + ext));
        EXPECT_EQ(text.find(std::string(ext) == ".fits" ? "LAWBEYND= 'hold    '"
                                                        : "# - {law_beyond: 'hold'}\n") !=
                      std::string::npos,
                  c.hold);
      }
      std::vector<std::string> shares;
      // Given in any order: the merge orders them.
      for (std::int32_t i = c.shares - 1; i >= 0; --i) {
        shares.push_back(dir / ("share" + std::to_string(i) + ext));
        WriteShare(shares.back(), c.fits, i, c.shares, 0, c.t_cut, c.hold);
      }
      const std::string out = dir / (std::string("merged") + ext);
      ASSERT_EQ(Merge(out, shares), 0);
      EXPECT_EQ(ReadAll(out), ReadAll(dir / (std::string("whole") + ext)));
    }
  }
}

// Hundreds of shares, one fit each, through the tool's own argument list:
// none is dropped, and a message about missing ones stays short.
TEST(MergeCatalogs, ToolTakesAnyNumberOfShares) {
  for (const char* ext : kExtensions) {
    for (std::int32_t n : {300, 1000}) {
      SCOPED_TRACE(std::string(ext) + " " + std::to_string(n) + " shares");
      TempDir dir(/*in_memory=*/true);
      const std::string whole = dir / (std::string("whole") + ext);
      WriteShare(whole, n, 0, 1);
      std::vector<std::string> args{"merge", dir / (std::string("merged") + ext)};
      for (std::int32_t i = 0; i < n; ++i) {
        std::string name = "s";
        name += std::to_string(i);
        name += ext;
        args.push_back(dir / name);
        WriteShare(args.back(), n, i, n);
      }
      std::string err;
      ASSERT_EQ(RunTool(args, err, dir.path), 0) << err;
      EXPECT_EQ(ReadAll(args[1]), ReadAll(whole));
      if (std::string(ext) == ".csv") continue;  // no share recorded
      args.resize(3);
      EXPECT_EQ(RunTool(args, err, dir.path), 2);
      EXPECT_NE(err.find("share(s) 1, 2, 3, 4, 5 and " + std::to_string(n - 6) + " more of " +
                         std::to_string(n) + " are missing"),
                std::string::npos)
          << err;
    }
  }
}

// An empty argument (an unset variable) is refused, by the merge and by a
// run, rather than ending the argument list.
TEST(MergeCatalogs, ToolRefusesAnEmptyArgument) {
  TempDir dir;
  WriteShare(dir / "s0.csv", 4, 0, 2);
  WriteShare(dir / "s1.csv", 4, 1, 2);
  const std::vector<std::string> cases[] = {
      {"merge", dir / "m.csv", dir / "s0.csv", "", dir / "s1.csv"},
      {"merge", dir / "m.csv", dir / "s0.csv", dir / "s1.csv", ""},
      {"--catalog", dir / "run.csv", "", "grid.txt"},
      {"fit.txt", "10", "", "base/", "filters/", "0.5", "1.0", "0", "2", "0"},
  };
  for (const auto& args : cases) {
    std::string err;
    EXPECT_EQ(RunTool(args, err, dir.path), 2) << args[2];
    EXPECT_NE(err.find("is empty"), std::string::npos) << err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "m.csv"));
}

// Header keys whose values are too long, out of range or of the wrong kind
// are refused with a message, whatever their text.
TEST(MergeCatalogs, RefusesStrangeHeaderValues) {
  const std::string long_text = "'" + std::string(27, '9') + "'";
  struct Case {
    const char* key;
    std::string card;
    const char* message;
  } cases[] = {
      {"SHARDCNT", "SHARDCNT= 123456789012345678901234567890", "unreadable share"},
      {"SHARDCNT", "SHARDCNT= 100000000", "which no run has"},
      {"SHARDCNT", "SHARDCNT= 0", "which no run has"},
      {"SHARDIDX", "SHARDIDX= 3", "which no run has"},
      {"SHARDIDX", "SHARDIDX= -1", "which no run has"},
      {"N_MODELS", "N_MODELS= " + long_text, "settings"},
      {"EXT_CORR", "EXT_CORR= " + long_text, "settings"},
      {"PRINTFIL", "PRINTFIL= " + long_text, "settings"},
      {"FVERBOSE", "FVERBOSE= " + long_text, "settings"},
      {"SHARDIDX", "SHARDIDX= " + long_text, "unreadable share"},
      {"SHARDCNT", "SHARDCNT= " + long_text, "unreadable share"},
      {"N_MODELS", "N_MODELS= 1.5", "settings"},
      {"T_CUTGYR", "T_CUTGYR= 1.0E+99", "settings"},
      {"T_CUTGYR", "T_CUTGYR= 'fast'", "settings"},
      {"PATH_DIR", "PATH_DIR= 'two words'", "settings"},
      {"TTYPE1", "TTYPE1  = " + long_text, "other columns"},
      {"LAWBEYND", "LAWBEYND= 'unreddened'", "unreadable LAWBEYND"},
      {"LAWBEYND", "LAWBEYND= 1", "unreadable LAWBEYND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    TempDir dir;
    for (const char* name : {"s0.fits", "s1.fits", "s2.fits"}) {
      WriteShare(dir / name, 8, name[1] - '0', 3);
    }
    SetCard(dir / "s1.fits", c.key, c.card);
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Merge(dir / "m.fits", {dir / "s0.fits", dir / "s1.fits", dir / "s2.fits"}),
              2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(std::filesystem::exists(dir / "m.fits"));
  }
  // The same ranges for the metadata of ECSV.
  for (const char* share : {"shard_count: 100000000", "shard_index: 7",
                            "shard_count: 123456789012345678901234567890",
                            "law_beyond: 'unreddened'", "law_beyond: hold"}) {
    SCOPED_TRACE(share);
    TempDir dir;
    WriteShare(dir / "s0.ecsv", 8, 0, 3, 0, 0.5f, /*law_beyond_hold=*/true);
    std::string text = ReadAll(dir / "s0.ecsv");
    const std::string key = std::string(share).substr(0, std::string(share).find(':'));
    const std::size_t at = text.find("# - {" + key + ": ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 5, text.find('}', at) - at - 5, share);
    std::ofstream(dir / "s0.ecsv", std::ios::binary) << text;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Merge(dir / "m.ecsv", {dir / "s0.ecsv"}), 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.find("which no run has") != std::string::npos ||
                err.find("unreadable share") != std::string::npos ||
                err.find("unreadable law_beyond") != std::string::npos)
        << err;
  }
}

// Removes keys from the catalogue table of a FITS file.
void DeleteKeys(const std::string& path, std::initializer_list<const char*> keys) {
  fitsfile* f = nullptr;
  int status = 0;
  fits_open_file(&f, path.c_str(), READWRITE, &status);
  char extname[] = "QV_CATALOG";
  fits_movnam_hdu(f, BINARY_TBL, extname, 0, &status);
  for (const char* key : keys) fits_delete_key(f, key, &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0) << path;
}

// The byte offset of the start of text row `k` (from 0) of a text catalogue.
std::size_t RowStart(const std::string& text, bool ecsv, int k) {
  std::size_t at = 0;
  // Past the header: ECSV's comment lines, then the column line.
  while (ecsv && text.compare(at, 1, "#") == 0) at = text.find('\n', at) + 1;
  at = text.find('\n', at) + 1;
  for (int i = 0; i < k; ++i) at = text.find('\n', at) + 1;
  return at;
}

// Shares that lost, gained or mangled rows are refused (a CSV share too: its
// other fits show how many rows a fit has); shares written by the earlier
// version (no row count, no checksums) still merge when whole.
TEST(MergeCatalogs, RefusesDamagedSharesAndTakesWholeOldOnes) {
  using Damage = void (*)(std::string& text, bool ecsv);
  struct Case {
    const char* what;
    Damage damage;
  } text_cases[] = {
      {"last 4 rows cut",
       [](std::string& t, bool) { for (int i = 0; i < 4; ++i) t.erase(t.rfind('\n', t.size() - 2) + 1); }},
      {"last row cut", [](std::string& t, bool) { t.erase(t.rfind('\n', t.size() - 2) + 1); }},
      {"a row doubled",
       [](std::string& t, bool e) { t += t.substr(RowStart(t, e, 6)); }},
      {"a row cut short", [](std::string& t, bool) { t.pop_back(); }},
      {"a NUL joins two rows", [](std::string& t, bool e) { t[RowStart(t, e, 2) - 1] = '\0'; }},
      {"a ragged row",
       [](std::string& t, bool e) {
         const std::size_t end = t.find('\n', RowStart(t, e, 1));
         t.erase(t.rfind(e ? ' ' : ',', end), end - t.rfind(e ? ' ' : ',', end));
       }},
      {"a broken quote", [](std::string& t, bool e) { t.insert(RowStart(t, e, 3), "\""); }},
      {"not UTF-8", [](std::string& t, bool e) { t[RowStart(t, e, 3) + 1] = '\xff'; }},
      {"an unreadable number",
       [](std::string& t, bool e) {
         const std::size_t at = t.find("17.0", RowStart(t, e, 0));
         t[at + 2] = 'x';
       }},
  };
  for (const char* ext : {".ecsv", ".csv"}) {
    const bool ecsv = std::string(ext) == ".ecsv";
    for (const Case& c : text_cases) {
      SCOPED_TRACE(std::string(ext) + ": " + c.what);
      TempDir dir;
      std::vector<std::string> shares;
      for (int i = 0; i < 3; ++i) {
        std::string name = "s";
        name += std::to_string(i);
        name += ext;
        shares.push_back(dir / name);
        WriteShare(shares.back(), 8, i, 3);
      }
      std::string text = ReadAll(shares[1]);
      c.damage(text, ecsv);
      std::ofstream(shares[1], std::ios::binary) << text;
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(Merge(dir / (std::string("m") + ext), shares), 2);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("quorvendale merge: "), std::string::npos);
      EXPECT_FALSE(std::filesystem::exists(dir / (std::string("m") + ext)));
    }
  }

  // FITS: rows deleted with the header made to agree, a data byte flipped, a
  // quoted header value left open (which CFITSIO would copy past a buffer).
  const char* const fits_damage[] = {"rows were lost or added", "fails its checksum",
                                     "a header card is damaged"};
  for (int damage = 0; damage < 3; ++damage) {
    SCOPED_TRACE(std::string("fits: ") + fits_damage[damage]);
    TempDir dir;
    std::vector<std::string> shares;
    for (int i = 0; i < 3; ++i) {
      shares.push_back(dir / ("s" + std::to_string(i) + ".fits"));
      WriteShare(shares.back(), 8, i, 3);
    }
    if (damage == 0) {
      fitsfile* f = nullptr;
      int status = 0;
      fits_open_file(&f, shares[1].c_str(), READWRITE, &status);
      char extname[] = "QV_CATALOG";
      fits_movnam_hdu(f, BINARY_TBL, extname, 0, &status);
      LONGLONG rows = 0;
      fits_get_num_rowsll(f, &rows, &status);
      fits_delete_rows(f, rows - 3, 4, &status);
      fits_close_file(f, &status);
      ASSERT_EQ(status, 0);
    } else if (damage == 1) {
      std::string bytes = ReadAll(shares[1]);
      bytes[bytes.size() - 2880 + 40] ^= 0x01;
      std::ofstream(shares[1], std::ios::binary) << bytes;
    } else {
      std::string bytes = ReadAll(shares[1]);
      const std::size_t at = bytes.find("TTYPE7  = 'problem '");
      ASSERT_NE(at, std::string::npos);
      bytes[at + 19] = '%';
      std::ofstream(shares[1], std::ios::binary) << bytes;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Merge(dir / "m.fits", shares), 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(fits_damage[damage]), std::string::npos) << err;
  }

  // Whole shares of the earlier version merge into the catalogue of today.
  for (const char* ext : kExtensions) {
    SCOPED_TRACE(std::string(ext) + ": earlier version");
    TempDir dir;
    const std::string whole = dir / (std::string("whole") + ext);
    WriteShare(whole, 8, 0, 1);
    std::vector<std::string> shares;
    for (int i = 0; i < 3; ++i) {
      shares.push_back(dir / ("s" + std::to_string(i) + ext));
      WriteShare(shares.back(), 8, i, 3);
      if (std::string(ext) == ".fits") {
        DeleteKeys(shares.back(), {"NROWS", "CHECKSUM", "DATASUM"});
      } else if (std::string(ext) == ".ecsv") {
        std::string text = ReadAll(shares.back());
        const std::size_t at = text.find("# - {nrows: ");
        ASSERT_NE(at, std::string::npos);
        text.erase(at, text.find('\n', at) + 1 - at);
        std::ofstream(shares.back(), std::ios::binary) << text;
      }
    }
    const std::string out = dir / (std::string("m") + ext);
    ASSERT_EQ(Merge(out, shares), 0);
    EXPECT_EQ(ReadAll(out), ReadAll(whole));
  }
}

// Checks a refused merge: status 2, `message` in what it says, nothing
// written under `out` and nothing left beside it.
void ExpectRefused(const std::string& out, const std::vector<std::string>& inputs,
                   const std::string& message) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Merge(out, inputs), 2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("quorvendale merge: ", 0), 0u) << err;
  EXPECT_NE(err.find(message), std::string::npos) << err;
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
  }
}

TEST(MergeCatalogs, RefusesWhatIsNotTheCompleteSharesOfOneRun) {
  for (const char* ext : kExtensions) {
    const std::string e = ext;
    TempDir dir;
    for (int i = 0; i < 3; ++i) WriteShare(dir / Named("s", i, e), 8, i, 3);
    for (int i = 0; i < 4; ++i) WriteShare(dir / Named("q", i, e), 8, i, 4);
    std::filesystem::copy_file(dir / ("s1" + e), dir / ("copy_of_s1" + e));
    WriteShare(dir / ("other_run" + e), 8, 2, 3, 0, 1.0f);
    WriteShare(dir / ("held" + e), 8, 2, 3, 0, 0.5f, /*law_beyond_hold=*/true);
    WriteShare(dir / ("gap" + e), 8, 1, 3, /*skip=*/5);
    WriteShare(dir / ("s0.fits"), 8, 0, 3);
    WriteShare(dir / ("s0.ecsv"), 8, 0, 3);
    const bool csv = e == ".csv";
    struct Case {
      const char* what;
      std::vector<std::string> inputs;
      std::string message;  // empty: a CSV catalogue records too little to tell
      std::string csv_message;
    } cases[] = {
        {"a share missing", {"s0" + e, "s2" + e}, "share(s) 1 of 3 are missing",
         "hold fits of the same share"},
        {"a share twice", {"s0" + e, "s1" + e, "s1" + e},
         "\"" + dir / ("s1" + e) + "\" and \"" + dir / ("s1" + e) + "\" are both share 1 of 3",
         "hold fits of the same share"},
        {"a share and a copy of it", {"s0" + e, "s1" + e, "copy_of_s1" + e, "s2" + e},
         "are both share 1 of 3", "hold fits of the same share"},
        {"a share twice, one missing", {"s0" + e, "s0" + e, "s2" + e}, "are both share 0 of 3",
         "hold fits of the same share"},
        {"shares of a 3-way and a 4-way split",
         {"s0" + e, "s1" + e, "s2" + e, "q0" + e, "q1" + e, "q2" + e, "q3" + e},
         "are catalogues of different runs", "hold fits of the same share"},
        {"a fit missing from a share", {"s0" + e, "gap" + e, "s2" + e}, "fit 5 is missing",
         "fit 5 is missing"},
        {"different runs", {"s0" + e, "s1" + e, "other_run" + e},
         "are catalogues of different runs", ""},
        {"a share with the law held past its ends", {"s0" + e, "s1" + e, "held" + e},
         "are catalogues of different runs", ""},
        {"different formats",
         {"s0" + e, "s1" + e, e == ".fits" ? "s0.ecsv" : "s0.fits"},
         "is not in the format of", "is not in the format of"},
    };
    for (const Case& c : cases) {
      const std::string& message = csv ? c.csv_message : c.message;
      if (message.empty()) continue;
      SCOPED_TRACE(e + ": " + c.what);
      std::vector<std::string> inputs;
      for (const std::string& name : c.inputs) inputs.push_back(dir / name);
      const std::string out = dir / ("merged" + e);
      ExpectRefused(out, inputs, message);
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// Rows of a catalogue as written: the packed rows of a FITS table or the
// text lines after the header. Rewrite puts them back, and for FITS makes
// the header agree (its row count and checksums, as another program would
// write them); a text header is left as it was.
struct ShareRows {
  std::string path;
  bool fits = false;
  std::string header;
  std::vector<std::string> rows;

  explicit ShareRows(const std::string& p) : path(p), fits(p.ends_with(".fits")) {
    if (fits) {
      fitsfile* f = nullptr;
      int status = 0;
      fits_open_file(&f, path.c_str(), READONLY, &status);
      char extname[] = "QV_CATALOG";
      fits_movnam_hdu(f, BINARY_TBL, extname, 0, &status);
      LONGLONG n = 0;
      long width = 0;
      fits_get_num_rowsll(f, &n, &status);
      fits_read_key_lng(f, "NAXIS1", &width, nullptr, &status);
      std::string bytes(static_cast<std::size_t>(n * width), '\0');
      fits_read_tblbytes(f, 1, 1, n * width, reinterpret_cast<unsigned char*>(bytes.data()),
                         &status);
      fits_close_file(f, &status);
      EXPECT_EQ(status, 0) << path;
      for (LONGLONG k = 0; k < n; ++k) rows.push_back(bytes.substr(k * width, width));
      return;
    }
    const std::string text = ReadAll(path);
    const std::size_t start = RowStart(text, path.ends_with(".ecsv"), 0);
    header = text.substr(0, start);
    for (std::size_t at = start; at < text.size();) {
      const std::size_t end = text.find('\n', at) + 1;
      rows.push_back(text.substr(at, end - at));
      at = end;
    }
  }

  void Rewrite() const {
    if (!fits) {
      std::string text = header;
      for (const std::string& r : rows) text += r;
      std::ofstream(path, std::ios::binary) << text;
      return;
    }
    fitsfile* f = nullptr;
    int status = 0;
    fits_open_file(&f, path.c_str(), READWRITE, &status);
    char extname[] = "QV_CATALOG";
    fits_movnam_hdu(f, BINARY_TBL, extname, 0, &status);
    LONGLONG n = 0;
    fits_get_num_rowsll(f, &n, &status);
    fits_delete_rows(f, 1, n, &status);
    fits_insert_rows(f, 0, static_cast<LONGLONG>(rows.size()), &status);
    std::string bytes;
    for (const std::string& r : rows) bytes += r;
    fits_write_tblbytes(f, 1, 1, static_cast<LONGLONG>(bytes.size()),
                        reinterpret_cast<unsigned char*>(bytes.data()), &status);
    fits_update_key_lng(f, "NROWS", static_cast<LONGLONG>(rows.size()), nullptr, &status);
    fits_write_chksum(f, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0) << path;
  }
};

// Sets the fit number of a row (FITS: 4 bytes big-endian after the 80 of
// the name; text: the second field, after a name without quotes).
void SetFitNumber(std::string& row, bool fits, std::int32_t number) {
  if (fits) {
    for (int k = 0; k < 4; ++k) row[80 + k] = static_cast<char>((number >> (8 * (3 - k))) & 0xFF);
    return;
  }
  const std::size_t from = row.find_first_of(" ,") + 1;
  const std::size_t to = row.find(row[from - 1], from);
  row.replace(from, to - from, std::to_string(number));
}

// Shares whose rows are not those the writer forms, though each row is
// sound and the header agrees: the rows of a fit out of order, relabelled,
// renamed, doubled or cut. Share 0 of 3 of 8 fits holds fits 1, 4 and 7 with
// three rows each (one per filter); share 1 holds fits 2, 5 (one row: no
// filter) and 8.
TEST(MergeCatalogs, RefusesRowsOutOfTheWritersOrder) {
  using Damage = void (*)(std::vector<std::string>& rows, bool fits);
  struct Case {
    const char* what;
    int share;
    Damage damage;
    const char* message;       // FITS, and the others unless given below
    const char* ecsv_message;  // nullptr: as FITS
    const char* csv_message;   // nullptr: as FITS
  } cases[] = {
      {"two rows of a fit swapped", 0,
       [](std::vector<std::string>& r, bool) { std::swap(r[3], r[4]); },
       "holds fit 4 with other filter rows than its fit 1 (row 4)", nullptr, nullptr},
      {"a row relabelled to an earlier fit", 0,
       [](std::vector<std::string>& r, bool f) { SetFitNumber(r[3], f, 1); },
       "holds rows of fit 1 that differ in the fit's own values (row 4)", nullptr, nullptr},
      {"a row relabelled to a later fit", 0,
       [](std::vector<std::string>& r, bool f) { SetFitNumber(r[5], f, 7); },
       "holds fit 4 with another number of rows (2) than its fit 1 (3)", nullptr, nullptr},
      {"a row relabelled to another share's fit", 0,
       [](std::vector<std::string>& r, bool f) { SetFitNumber(r[5], f, 5); },
       "holds fit 5 (row 6), which share 0 of 3 of a run of 8 fits does not have", nullptr,
       "holds fit 4 with another number of rows (2) than its fit 1 (3)"},
      {"a fit's name changed on one row", 0,
       [](std::vector<std::string>& r, bool) { r[4].replace(r[4].find("fit_4"), 5, "fit_9"); },
       "holds rows of fit 4 that differ in the fit's own values (row 5)", nullptr, nullptr},
      {"a fit's rows again after a later fit", 0,
       [](std::vector<std::string>& r, bool) {
         const std::vector<std::string> fit4(r.begin() + 3, r.begin() + 6);
         r.insert(r.end(), fit4.begin(), fit4.end());
       },
       "holds fit 4 after fit 7 (row 10)", nullptr, nullptr},
      {"a row doubled", 0,
       [](std::vector<std::string>& r, bool) { r.insert(r.begin() + 4, r[4]); },
       "holds fit 4 with other filter rows than its fit 1 (row 6)", nullptr,
       nullptr},
      {"a fit's rows doubled", 0,
       [](std::vector<std::string>& r, bool) { r.insert(r.begin() + 6, r.begin() + 3, r.begin() + 6); },
       "holds fit 4 with other filter rows than its fit 1 (row 7)", nullptr,
       nullptr},
      {"the single row of a fit without filters doubled", 1,
       [](std::vector<std::string>& r, bool) { r.insert(r.begin() + 3, r[3]); },
       "holds fit 5 with a row without a filter among other rows (row 5)", nullptr, nullptr},
      {"the last rows of the last fit lost", 0,
       [](std::vector<std::string>& r, bool) { r.resize(r.size() - 2); },
       "holds fit 7 with another number of rows (1) than its fit 1 (3)",
       "holds 7 rows but records 9", nullptr},
      {"the last fit lost but its first row", 1,
       [](std::vector<std::string>& r, bool) { r.resize(r.size() - 2); },
       "holds fit 8 with another number of rows (1) than its fit 2 (3)",
       "holds 5 rows but records 7", nullptr},
  };
  for (const char* ext : kExtensions) {
    const std::string e = ext;
    for (const Case& c : cases) {
      SCOPED_TRACE(e + ": " + c.what);
      TempDir dir;
      std::vector<std::string> shares;
      for (int i = 0; i < 3; ++i) {
        shares.push_back(dir / Named("s", i, e));
        WriteShare(shares.back(), 8, i, 3);
      }
      ShareRows rows(shares[c.share]);
      c.damage(rows.rows, rows.fits);
      rows.Rewrite();
      const char* message = e == ".ecsv" && c.ecsv_message != nullptr ? c.ecsv_message
                            : e == ".csv" && c.csv_message != nullptr ? c.csv_message
                                                                      : c.message;
      ExpectRefused(dir / ("m" + e), shares, "\"" + shares[c.share] + "\" " + message);
      EXPECT_FALSE(std::filesystem::exists(dir / ("m" + e)));
    }
  }

  // A FITS share whose checksums were removed but not its row count: no
  // version of the writer makes that header, so a flipped byte cannot hide.
  TempDir dir;
  std::vector<std::string> shares;
  for (int i = 0; i < 3; ++i) {
    shares.push_back(dir / Named("s", i, ".fits"));
    WriteShare(shares.back(), 8, i, 3);
  }
  DeleteKeys(shares[1], {"CHECKSUM", "DATASUM"});
  std::string bytes = ReadAll(shares[1]);
  bytes[bytes.size() - 2880 + 40] ^= 0x01;
  std::ofstream(shares[1], std::ios::binary) << bytes;
  ExpectRefused(dir / "m.fits", shares,
                "records its number of rows (NROWS) without its checksums");
  EXPECT_FALSE(std::filesystem::exists(dir / "m.fits"));
}

// The output may not be one of the inputs, by whatever name: the merge
// would put the whole run in place of a share.
TEST(MergeCatalogs, RefusesToWriteOverOneOfItsInputs) {
  for (const char* ext : kExtensions) {
    const std::string e = ext;
    TempDir dir;
    std::vector<std::string> shares;
    for (int i = 0; i < 4; ++i) {
      shares.push_back(dir / Named("s", i, e));
      WriteShare(shares.back(), 8, i, 4);
    }
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(shares[1], dir / ("link" + e));
    const std::string before = ReadAll(shares[1]);
    for (const std::string& out :
         {shares[1], dir / ("sub/../s1" + e), dir / ("link" + e)}) {
      SCOPED_TRACE(out);
      ExpectRefused(out, shares, "\"" + out + "\" is the catalogue \"" + shares[1] +
                                     "\" to be merged (the same file)");
      EXPECT_EQ(ReadAll(shares[1]), before);
    }
  }
}

// More shares than the process may hold open at once merge all the same:
// each is opened again where its reading stopped.
TEST(MergeCatalogs, ToolMergesMoreSharesThanFilesItMayOpen) {
  for (const char* ext : kExtensions) {
    SCOPED_TRACE(ext);
    TempDir dir(/*in_memory=*/true);
    constexpr std::int32_t kShares = 60, kFits = 300;
    const std::string whole = dir / (std::string("whole") + ext);
    WriteShare(whole, kFits, 0, 1);
    std::vector<std::string> args{"merge", dir / (std::string("merged") + ext)};
    for (std::int32_t i = 0; i < kShares; ++i) {
      args.push_back(dir / Named("s", i, ext));
      WriteShare(args.back(), kFits, i, kShares);
    }
    std::string err;
    ASSERT_EQ(RunTool(args, err, dir.path, /*open_files=*/32), 0) << err;
    EXPECT_EQ(ReadAll(args[1]), ReadAll(whole));
  }
}

}  // namespace
}  // namespace qv
