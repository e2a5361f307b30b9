#include "catalog/merge.h"

#include <fcntl.h>
#include <fitsio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/catalog_format.h"
#include "catalog/fit_table_merge.h"
#include "catalog/catalog_writer.h"
#include "common/error.h"
#include "records/reader.h"
#include "reports/console.h"
#include "common/text.h"
#include "fit/age_bins.h"
#include "fit/settings.h"
#include "fits/fits_runtime.h"
#include "photometry/filter_files.h"

namespace qv {
namespace {

// Rows of a FITS catalogue are read in blocks of this many.
constexpr std::int64_t kBlockRows = 4096;

// One input catalogue: what its header says and the row being looked at.
struct Source {
  std::string path;
  RunSettings run;
  bool is_fits = false;
  bool knows_share = false;         // FITS and ECSV record their share, CSV does not
  std::FILE* text = nullptr;
  fitsfile* fits = nullptr;
  std::int64_t fits_rows = 0;       // rows of the FITS table
  std::int64_t fits_next = 0;       // rows read from it so far
  std::string block;                // rows read but not yet looked at
  std::size_t block_at = 0;
  std::string row;                  // the current row, as written
  std::int32_t number = 0;          // its fit number
  bool has_row = false;
  std::int64_t rows_read = 0;
  std::int64_t rows_recorded = -1;  // the number of rows its header gives; -1: none
  // Its columns (with those of its age bins) and, in FITS, the bytes of a row.
  std::vector<CatalogColumn> cols;
  std::int64_t row_bytes = 0;

  // The file as first opened. A share may be closed while others are read
  // and opened again where its reading stopped; it must then be the same
  // file, unchanged.
  struct stat identity {};
  off_t text_at = 0;                // where the text of a closed share goes on
  bool ended = false;               // every row has been read

  // The fit whose rows are being read: its number, its rows so far, the
  // values of the fit itself as its first row holds them, and whether that
  // row names a filter.
  std::int32_t fit = 0;
  std::int64_t fit_rows = 0;
  std::string fit_key;
  bool fit_has_filter = false;
  // The filters of the share's first fit with filters, one row each in this
  // order; every later fit with filters must have the same rows. Complete
  // once `filters_fit` (that fit) is set.
  std::vector<std::string> filters;
  std::int32_t filters_fit = 0;
  // What the current row holds, taken apart.
  std::string key;
  std::string filter;
  bool row_has_filter = false;
  bool filter_values_missing = false;
  std::vector<std::string_view> fields;
};

void CloseSource(Source& s) {
  if (s.text != nullptr) std::fclose(s.text);
  s.text = nullptr;
  if (s.fits != nullptr) {
    int status = 0;
    fits_close_file(s.fits, &status);
  }
  s.fits = nullptr;
}

// The filter rows of the run's first fit with filters that a share has
// shown, and which share and fit they come from.
struct RunFilters {
  std::vector<std::string> filters;
  std::int32_t fit = 0;
  std::string path;
};

struct Sources {
  std::vector<std::unique_ptr<Source>> list;
  // The shares whose files are open, the one opened first in front. A merge
  // of more shares than the process may hold open closes the one open
  // longest and opens it again when its rows are next needed.
  std::deque<Source*> open;
  std::size_t most_open = 1;
  long open_limit = 0;  // the process's open-file limit, 0 when unlimited
  RunFilters run_filters;
  ~Sources() {
    for (auto& s : list) CloseSource(*s);
  }
};

// A merge that cannot go on: the run stops with status 2 and one line.
[[noreturn]] bool Fail(std::string_view why) {
  throw Error(ErrorKind::kMergeShares, std::string(why));
}

// Reads one line with its line feed (the last line of a file may lack it),
// NUL bytes and all.
bool ReadLine(std::FILE* f, std::string& line) {
  line.clear();
  char* buf = nullptr;
  std::size_t cap = 0;
  const ssize_t n = ::getline(&buf, &cap, f);
  if (n > 0) line.assign(buf, static_cast<std::size_t>(n));
  std::free(buf);
  return n > 0;
}

template <typename T>
bool Number(std::string_view text, T& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

// The directory settings a run holds: up to 600 characters, no blank.
bool RunDirectory(const std::string& text) {
  return text.size() <= static_cast<std::size_t>(kTextLen) && UpToFirstBlank(text) == text;
}

// Checks the share a catalogue records: 1 <= count <= the most shares a run
// may have, 0 <= index < count.
bool ShareInRange(const RunSettings& r) {
  return r.shard_count >= 1 && r.shard_count <= kMaxShares && r.shard_index >= 0 &&
         r.shard_index < r.shard_count;
}

// How an out-of-range share is named in a message.
std::string ShareText(const RunSettings& r) {
  return "share " + std::to_string(r.shard_index) + " of " + std::to_string(r.shard_count) +
         ", which no run has (a run has 1 to " + std::to_string(kMaxShares) +
         " shares, numbered from 0)";
}

// Closes a share's file, keeping where its reading stands, and takes it off
// the list of open shares.
void Park(Sources& in, Source& s) {
  if (s.text != nullptr) s.text_at = ::ftello(s.text);
  CloseSource(s);
  in.open.erase(std::remove(in.open.begin(), in.open.end(), &s), in.open.end());
}

bool TooManyFiles(int err) { return err == EMFILE || err == ENFILE; }

// Opens the file of `s` for reading, closing the shares open longest while
// as many are open as the merge keeps, or the process may hold no more. The
// descriptor, or -1 with errno set when the file cannot be opened for
// another reason. When no share is left to close, the merge stops with a
// message naming the limit.
int OpenShareFile(Sources& in, Source& s) {
  while (!in.open.empty() && in.open.size() >= in.most_open) Park(in, *in.open.front());
  while (true) {
    const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    if (!TooManyFiles(err)) return -1;
    if (in.open.empty()) {
      Fail("cannot read " + Quoted(s.path) + ": " + std::strerror(err) +
           (in.open_limit > 0
                ? " (the process's open-file limit, ulimit -n, is " +
                      std::to_string(in.open_limit) + ")"
                : std::string()));
    }
    Park(in, *in.open.front());
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Opens again the file of a share that was closed while others were read,
// where its reading stopped.
void Reopen(Sources& in, Source& s, bool is_fits) {
  if (s.text != nullptr || s.fits != nullptr) return;
  const int fd = OpenShareFile(in, s);
  struct stat now {};
  if (fd < 0) Fail("cannot read the rows of " + Quoted(s.path));
  if (::fstat(fd, &now) != 0 || !SameFile(now, s.identity)) {
    ::close(fd);
    Fail(Quoted(s.path) + " was changed while it was merged");
  }
  if (is_fits) {
    ::close(fd);
    int status = 0;
    errno = 0;
    fits_open_diskfile(&s.fits, s.path.c_str(), READONLY, &status);
    int hdu_type = 0;
    if (status == 0) fits_movabs_hdu(s.fits, 2, &hdu_type, &status);
    if (status != 0) {
      const int err = errno;
      CloseSource(s);
      Fail("cannot read the rows of " + Quoted(s.path) + ": " + FitsErrorText(status, err));
    }
  } else {
    s.text = ::fdopen(fd, "rb");
    if (s.text == nullptr) {
      ::close(fd);
      Fail("cannot read the rows of " + Quoted(s.path));
    }
    if (::fseeko(s.text, s.text_at, SEEK_SET) != 0) {
      Fail("cannot read the rows of " + Quoted(s.path));
    }
  }
  in.open.push_back(&s);
}

// The number of age bins the column names of a CSV catalogue's header line
// hold (0: none): the columns bin<i>_VEGA_std, i from 1, that it names.
std::size_t CsvAgeBins(const std::string& header) {
  std::size_t bins = 0;
  while (header.find(",bin" + std::to_string(bins + 1) + "_" + kSystemNames[0] + ",") !=
         std::string::npos) {
    ++bins;
  }
  return bins;
}

// Reads the header of a text catalogue; for ECSV, the settings and share from
// its metadata. The header must be exactly the one those settings give.
bool OpenText(Sources& in, Source& s, bool ecsv) {
  const int fd = OpenShareFile(in, s);
  if (fd >= 0) s.text = ::fdopen(fd, "rb");
  if (s.text == nullptr) {
    if (fd >= 0) ::close(fd);
    return Fail("cannot read " + Quoted(s.path));
  }
  in.open.push_back(&s);
  if (::fstat(fd, &s.identity) != 0) return Fail("cannot read " + Quoted(s.path));
  s.knows_share = ecsv;
  std::string header, line;
  std::map<std::string, std::string> meta;
  bool in_meta = false;
  while (true) {
    if (!ReadLine(s.text, line)) return Fail(Quoted(s.path) + " ends inside its header");
    header += line;
    if (!ecsv || line.rfind("#", 0) != 0) break;
    if (line == "# meta: !!omap\n") {
      in_meta = true;
    } else if (in_meta && line.rfind("# - {", 0) == 0 && line.size() > 7 &&
               line.compare(line.size() - 2, 2, "}\n") == 0) {
      const std::string item = line.substr(5, line.size() - 7);
      const std::size_t colon = item.find(": ");
      if (colon != std::string::npos) meta[item.substr(0, colon)] = item.substr(colon + 2);
    }
  }
  if (ecsv) {
    RunSettings& r = s.run;
    auto text = [&](const char* key, std::string& v) {
      auto it = meta.find(key);
      return it != meta.end() && YamlUnquote(it->second, v);
    };
    auto integer = [&](const char* key, std::int32_t& v) {
      auto it = meta.find(key);
      return it != meta.end() && Number(it->second, v);
    };
    auto real = [&](const char* key, float& v) {
      auto it = meta.find(key);
      return it != meta.end() && YamlFloatValue(it->second, v);
    };
    const bool ok = integer("N_models", r.N_models) && text("path_DIR", r.path_DIR) &&
                    text("base_SSP", r.base_SSP) && text("Fil__Dir", r.Fil__Dir) &&
                    real("t_cutGyr", r.t_cutGyr) && real("Phyunits", r.Phyunits) &&
                    integer("Ext_Corr", r.Ext_Corr) && integer("PrintFil", r.PrintFil) &&
                    integer("Fverbose", r.Fverbose);
    if (!ok) return Fail(Quoted(s.path) + " does not record a run's settings");
    if (meta.count("age_bins_gyr") != 0 &&
        !(YamlFloatListValue(meta["age_bins_gyr"], r.age_bins_gyr) &&
          AgeBinEdgesProblem(r.age_bins_gyr).empty())) {
      return Fail(Quoted(s.path) + " records unreadable age bins");
    }
    if (meta.count("law_beyond") != 0) {
      std::string beyond;
      if (!text("law_beyond", beyond) || beyond != "hold") {
        return Fail(Quoted(s.path) + " records an unreadable law_beyond");
      }
      r.law_beyond_hold = true;
    }
    if (meta.count("nrows") != 0) {
      std::string_view v = meta["nrows"];
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      if (!Number(v, s.rows_recorded) || s.rows_recorded < 0) {
        return Fail(Quoted(s.path) + " records an unreadable number of rows");
      }
    }
    if (meta.count("shard_count") != 0 &&
        !(integer("shard_index", r.shard_index) && integer("shard_count", r.shard_count))) {
      return Fail(Quoted(s.path) + " records an unreadable share");
    }
    if (!RunDirectory(r.path_DIR) || !RunDirectory(r.base_SSP) || !RunDirectory(r.Fil__Dir)) {
      return Fail(Quoted(s.path) + " does not record a run's settings");
    }
    if (!ShareInRange(r)) return Fail(Quoted(s.path) + " records " + ShareText(r));
  }
  if (!ecsv) {
    // CSV records no settings: the number of age bins is read from the
    // column names, which name no edge.
    const std::size_t bins = CsvAgeBins(header);
    s.run.age_bins_gyr.clear();
    for (std::size_t k = 1; k < bins; ++k) s.run.age_bins_gyr.push_back(static_cast<float>(k));
  }
  s.cols = CatalogColumns(s.run);
  std::string expected;
  AppendTextHeader(ecsv, s.run, s.rows_recorded, expected);
  if (header != expected) {
    return Fail(Quoted(s.path) + " is not a catalogue of this tool in " +
                (ecsv ? "ECSV" : "CSV") + " (its header differs)");
  }
  return true;
}

// The value of keyword `key` as its card holds it (a string still in its
// quotes, blanks around it removed). The card is read whole and cut by the
// tool, so that no value, however long or strange, passes through a
// conversion of fixed width. False when the keyword is absent or its card
// cannot be read; `absent` tells which.
bool KeyText(fitsfile* f, const char* key, std::string& value, bool& absent) {
  char card[FLEN_CARD] = {0};
  int status = 0;
  fits_read_card(f, key, card, &status);
  absent = status == KEY_NO_EXIST;
  if (status != 0) return false;
  char text[FLEN_VALUE] = {0};
  char comment[FLEN_COMMENT] = {0};
  fits_parse_value(card, text, comment, &status);
  if (status != 0) return false;
  std::string_view v(text, ::strnlen(text, sizeof text));
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  value.assign(v);
  return true;
}

// A FITS string value: quoted, a doubled quote standing for one, trailing
// blanks not part of it.
bool FitsString(std::string_view text, std::string& out) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
  out.clear();
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\'') {
      if (i + 2 >= text.size() || text[i + 1] != '\'') return false;
      ++i;
    }
    out += text[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return true;
}

// A FITS integer value that fits 32 bits: an optional sign and digits only.
bool FitsInteger(std::string_view text, std::int32_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return Number(text, out);
}

// A FITS real value (exponent E or D) read straight into single precision,
// or one of the texts 'NaN', 'Infinity', '-Infinity' the writer uses for
// values that are no number. A finite value too large for a float is refused.
bool FitsReal(std::string_view text, float& out) {
  std::string quoted;
  if (FitsString(text, quoted)) {
    if (quoted == "NaN") {
      out = std::nanf("");
    } else if (quoted == "Infinity" || quoted == "-Infinity") {
      out = quoted[0] == '-' ? -INFINITY : INFINITY;
    } else {
      return false;
    }
    return true;
  }
  std::string digits(text);
  if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
  for (char& c : digits) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.back())) ||
                          digits.back() == '.')) {
    return false;
  }
  if (!Number(std::string_view(digits), out)) return false;
  return std::isfinite(out);
}

// Checks the cards of the two headers a catalogue has (the primary one,
// without data, and the table's) before CFITSIO reads them: printable text,
// every quoted value closed within its card, unquoted values short and the
// texts of the columns quoted. CFITSIO copies an unclosed or a 70-character
// unquoted value past the end of a buffer of its own.
bool FitsHeadersSound(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return true;  // CFITSIO tells why it cannot be opened
  constexpr int kMostBlocks = 1000;  // far more than a catalogue's headers take
  char block[2880];
  int header = 0;
  bool sound = true;
  for (int b = 0; sound && header < 2 && b < kMostBlocks; ++b) {
    if (std::fread(block, 1, sizeof block, f) != sizeof block) break;
    for (int c = 0; sound && c < 36; ++c) {
      const std::string_view card(block + 80 * c, 80);
      for (char ch : card) sound = sound && ch >= 0x20 && ch <= 0x7E;
      if (!sound) break;
      // CFITSIO takes a card with '=' in column 9 as one with a value,
      // whatever follows it.
      const bool value = card[8] == '=' || card.substr(0, 8) == "CONTINUE";
      const std::size_t first = card.find_first_not_of(' ', 9);
      if (value && first != std::string_view::npos && card[first] == '\'') {
        bool closed = false;
        for (std::size_t i = first + 1; i < card.size() && !closed; ++i) {
          if (card[i] != '\'') continue;
          if (i + 1 < card.size() && card[i + 1] == '\'') {
            ++i;
          } else {
            closed = true;
          }
        }
        sound = closed;
      } else if (value && first != std::string_view::npos) {
        // An unquoted value is a number or a logical, short; the texts of a
        // table's columns are quoted. CFITSIO copies a 70-character one into
        // a buffer of 70.
        std::string_view text = card.substr(first);
        text = text.substr(0, text.find('/'));
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        const std::string_view key = card.substr(0, 5);
        const bool column_text = key == "TTYPE" || key == "TFORM" || key == "TUNIT" ||
                                 key == "TDISP" || card.substr(0, 4) == "TDIM";
        sound = text.size() <= 40 && !column_text;
      }
      // The primary header of a catalogue has no data: the table's header
      // starts in the block after its END.
      if (card.substr(0, 8) == "NAXIS   " && header == 0 && card[8] == '=') {
        const std::size_t digit = card.find_first_not_of(' ', 9);
        sound = digit != std::string_view::npos && card[digit] == '0' &&
                (digit + 1 == card.size() || card[digit + 1] == ' ' || card[digit + 1] == '/');
      }
      if (card.substr(0, 8) == "END     ") {
        ++header;
        break;
      }
    }
  }
  std::fclose(f);
  return sound;
}

// Opens the catalogue's table and reads the settings and share from its
// keywords; the columns must be those this tool writes.
bool OpenFits(Sources& in, Source& s) {
  // The file is opened here first to learn what it is, then closed: CFITSIO
  // opens it again by name.
  const int fd = OpenShareFile(in, s);
  if (fd >= 0) {
    const bool known = ::fstat(fd, &s.identity) == 0;
    ::close(fd);
    if (!known) return Fail("cannot read " + Quoted(s.path));
  }
  s.is_fits = true;
  s.knows_share = true;
  if (!FitsHeadersSound(s.path)) {
    return Fail(Quoted(s.path) + " holds no catalogue table of this tool (a header card is "
                "damaged)");
  }
  int status = 0;
  errno = 0;
  fits_open_diskfile(&s.fits, s.path.c_str(), READONLY, &status);
  if (status != 0) {
    s.fits = nullptr;
    return Fail("cannot read " + Quoted(s.path) + " as FITS: " + FitsErrorText(status, errno));
  }
  in.open.push_back(&s);
  // The table is the second unit; only the headers checked above are read.
  int hdu_type = 0;
  fits_movabs_hdu(s.fits, 2, &hdu_type, &status);
  std::string extname;
  bool is_absent = false;
  std::string ext_value;
  if (status != 0 || hdu_type != BINARY_TBL || !KeyText(s.fits, "EXTNAME", ext_value, is_absent) ||
      !FitsString(ext_value, extname) || extname != "QV_CATALOG") {
    return Fail(Quoted(s.path) + " holds no catalogue table of this tool");
  }

  bool absent = false;
  std::string value;
  auto text_key = [&](const char* key, std::string& v) {
    return KeyText(s.fits, key, value, absent) && FitsString(value, v);
  };
  auto int_key = [&](const char* key, std::int32_t& v) {
    return KeyText(s.fits, key, value, absent) && FitsInteger(value, v);
  };
  // The age bins first: they name the table's last columns.
  std::string bins_text;
  if (KeyText(s.fits, "AGEBINS", value, absent) && FitsString(value, bins_text)) {
    if (!AgeBinsValue(bins_text, s.run.age_bins_gyr) ||
        !AgeBinEdgesProblem(s.run.age_bins_gyr).empty()) {
      return Fail(Quoted(s.path) + " records unreadable age bins");
    }
  } else if (!absent) {
    return Fail(Quoted(s.path) + " records unreadable age bins");
  }
  s.cols = CatalogColumns(s.run);
  s.row_bytes = FitsRowBytes(s.run);
  const std::vector<CatalogColumn>& cols = s.cols;
  std::int32_t naxis1 = 0;
  int tfields = 0;
  LONGLONG nrows = 0;
  fits_get_num_cols(s.fits, &tfields, &status);
  fits_get_num_rowsll(s.fits, &nrows, &status);
  bool same = int_key("NAXIS1", naxis1) && status == 0 && naxis1 == s.row_bytes &&
              tfields == static_cast<int>(cols.size());
  for (std::size_t i = 0; same && i < cols.size(); ++i) {
    std::string ttype, tform;
    same = text_key(("TTYPE" + std::to_string(i + 1)).c_str(), ttype) && ttype == cols[i].name &&
           text_key(("TFORM" + std::to_string(i + 1)).c_str(), tform) &&
           tform == FitsForm(cols[i]);
  }
  if (!same) return Fail(Quoted(s.path) + " has other columns than this tool's catalogue");
  s.fits_rows = nrows;
  // The number of rows and the checksums; a catalogue of an earlier version
  // of the tool has neither, and its rows are taken as they are.
  std::int32_t recorded = 0;
  const bool has_nrows = int_key("NROWS", recorded);
  if (has_nrows) {
    if (recorded != nrows) {
      return Fail(Quoted(s.path) + " holds " + std::to_string(nrows) + " rows but records " +
                  std::to_string(recorded) + ": rows were lost or added");
    }
  } else if (!absent) {
    return Fail(Quoted(s.path) + " records an unreadable number of rows");
  }
  int data_ok = 0, hdu_ok = 0;
  fits_verify_chksum(s.fits, &data_ok, &hdu_ok, &status);
  if (status != 0 || data_ok < 0 || hdu_ok < 0) {
    return Fail(Quoted(s.path) + " fails its checksum (CHECKSUM, DATASUM): it was changed or "
                "damaged after it was written");
  }
  // Every version of the tool that records the number of rows records the
  // checksums with it (0: a checksum keyword is absent).
  if (has_nrows && (data_ok == 0 || hdu_ok == 0)) {
    return Fail(Quoted(s.path) + " records its number of rows (NROWS) without its checksums "
                "(CHECKSUM, DATASUM): they were removed after it was written");
  }

  RunSettings& r = s.run;
  auto long_text = [&](const char* key, std::string& v) {
    char* text = nullptr;
    int st = 0;
    fits_read_key_longstr(s.fits, key, &text, nullptr, &st);
    if (st == 0 && text != nullptr) v = text;
    if (text != nullptr) fits_free_memory(text, &st);
    return st == 0 && text != nullptr && RunDirectory(v);
  };
  auto real_key = [&](const char* key, float& v) {
    return KeyText(s.fits, key, value, absent) && FitsReal(value, v);
  };
  const bool settings = int_key("N_MODELS", r.N_models) && long_text("PATH_DIR", r.path_DIR) &&
                        long_text("BASE_SSP", r.base_SSP) && long_text("FIL__DIR", r.Fil__Dir) &&
                        real_key("T_CUTGYR", r.t_cutGyr) && real_key("PHYUNITS", r.Phyunits) &&
                        int_key("EXT_CORR", r.Ext_Corr) && int_key("PRINTFIL", r.PrintFil) &&
                        int_key("FVERBOSE", r.Fverbose);
  if (!settings) return Fail(Quoted(s.path) + " does not record a run's settings");
  std::string beyond;
  if (text_key("LAWBEYND", beyond)) {
    if (beyond != "hold") return Fail(Quoted(s.path) + " records an unreadable LAWBEYND");
    r.law_beyond_hold = true;
  } else if (!absent) {
    return Fail(Quoted(s.path) + " records an unreadable LAWBEYND");
  }
  if (!int_key("SHARDCNT", r.shard_count)) {
    if (!absent) return Fail(Quoted(s.path) + " records an unreadable share");
    r.shard_count = 1;
    r.shard_index = 0;
  } else if (!int_key("SHARDIDX", r.shard_index)) {
    return Fail(Quoted(s.path) + " records an unreadable share");
  }
  if (!ShareInRange(r)) return Fail(Quoted(s.path) + " records " + ShareText(r));
  return true;
}

// The columns of a row as the checks of a fit's rows see them: the filter's
// name, the values of the fit itself (the same on each of its rows) and the
// values of the filter (missing on the single row of a fit without one).
struct RowColumns {
  std::size_t filter = 0;
  std::vector<std::size_t> of_fit;
  std::vector<std::size_t> of_filter;
};

const RowColumns& Columns() {
  static const RowColumns columns = [] {
    const std::vector<CatalogColumn>& cols = CatalogColumns();
    RowColumns c;
    while (c.filter < cols.size() && cols[c.filter].name != "filter") ++c.filter;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i == c.filter) continue;
      if (i < c.filter || cols[i].name.rfind("lgM", 0) == 0) {
        c.of_fit.push_back(i);
      } else {
        c.of_filter.push_back(i);
      }
    }
    return c;
  }();
  return columns;
}

// Splits a text row that CheckTextRow passed into its fields as written,
// quotes kept.
void SplitTextRow(std::string_view line, bool ecsv, std::vector<std::string_view>& fields) {
  const char d = ecsv ? ' ' : ',';
  line.remove_suffix(1);  // the line feed
  fields.clear();
  std::size_t at = 0;
  while (true) {
    std::size_t end = at;
    if (end < line.size() && line[end] == '"') {
      for (++end; end < line.size(); ++end) {
        if (line[end] != '"') continue;
        if (end + 1 < line.size() && line[end + 1] == '"') {
          ++end;
        } else {
          ++end;
          break;
        }
      }
    } else {
      end = std::min(line.find(d, at), line.size());
    }
    fields.push_back(line.substr(at, end - at));
    if (end >= line.size()) break;
    at = end + 1;
  }
}

// Takes the current row apart: the fit's own values into `key`, its filter
// and whether the filter's values are all missing.
void TakeRowApart(Source& s, bool ecsv) {
  const RowColumns& c = Columns();
  if (s.is_fits) {
    const FitsRowLayout& l = FitsLayout();
    s.fields.clear();
    for (std::size_t i = 0; i < l.offset.size(); ++i) {
      const std::int64_t end = i + 1 < l.offset.size() ? l.offset[i + 1] : l.row_bytes;
      s.fields.push_back(std::string_view(s.row).substr(static_cast<std::size_t>(l.offset[i]),
                                                        static_cast<std::size_t>(end - l.offset[i])));
    }
  } else {
    SplitTextRow(s.row, ecsv, s.fields);
  }
  const bool fits = s.is_fits;
  s.key.clear();
  for (std::size_t i : c.of_fit) {
    s.key.append(s.fields[i]);
    if (!fits) s.key += '\n';  // no row holds one: the fields stay apart
  }
  const std::string_view filter = s.fields[c.filter];
  s.filter.assign(filter);
  // Missing: "" in ECSV, an empty field in CSV; in FITS an empty text and
  // the one quiet NaN the writer puts for every missing float.
  static constexpr char kFitsMissing[4] = {'\x7F', '\xC0', 0, 0};
  auto missing = [&](std::string_view v, bool text) {
    if (fits) {
      return text ? v.find_first_not_of('\0') == std::string_view::npos
                  : v == std::string_view(kFitsMissing, 4);
    }
    return ecsv ? v == "\"\"" : v.empty();
  };
  s.row_has_filter = !missing(filter, true);
  s.filter_values_missing = true;
  for (std::size_t i : c.of_filter) {
    s.filter_values_missing = s.filter_values_missing && missing(s.fields[i], false);
  }
}

const char kFilterRule[] =
    ": every fit with filters has one row per filter of the run, in the filter list's order";

// Checks the number of rows of the fit just read to its end: a fit with
// filters has one per filter, as the share's first fit with filters has;
// that fit's filters are the run's, as other shares show them.
bool EndFit(Sources& in, Source& s) {
  if (s.fit == 0 || !s.fit_has_filter) return true;
  if (s.filters_fit != 0) {
    if (s.fit_rows != static_cast<std::int64_t>(s.filters.size())) {
      return Fail(Quoted(s.path) + " holds fit " + std::to_string(s.fit) +
                  " with another number of rows (" + std::to_string(s.fit_rows) +
                  ") than its fit " + std::to_string(s.filters_fit) + " (" +
                  std::to_string(s.filters.size()) + "), up to row " +
                  std::to_string(s.rows_read) + kFilterRule);
    }
    return true;
  }
  s.filters_fit = s.fit;
  RunFilters& r = in.run_filters;
  if (r.fit == 0) {
    r.filters = s.filters;
    r.fit = s.fit;
    r.path = s.path;
  } else if (r.filters != s.filters) {
    return Fail(Quoted(r.path) + " and " + Quoted(s.path) + " hold fits with other filter rows (fit " +
                std::to_string(r.fit) + " and fit " + std::to_string(s.fit) + ")" + kFilterRule);
  }
  return true;
}

// Checks the current row against the rows before it: fit numbers that
// increase, each fit once with its rows together; a fit number of the share;
// the fit's own values the same on all its rows; a row without a filter
// alone in its fit and without a filter's values; the filters of a fit in
// the order of the share's other fits.
bool CheckFitRows(Sources& in, Source& s, bool ecsv) {
  TakeRowApart(s, ecsv);
  // Formed only for a message: most rows need none.
  const auto where = [&] { return " (row " + std::to_string(s.rows_read + 1) + ")"; };
  const auto fit = [&] { return std::to_string(s.number); };
  if (s.number < s.fit) {
    return Fail(Quoted(s.path) + " holds fit " + fit() + " after fit " + std::to_string(s.fit) +
                where() + ": a catalogue holds each fit once, its rows together, in the run's order");
  }
  if (!s.row_has_filter && !s.filter_values_missing) {
    return Fail(Quoted(s.path) + " holds a row without a filter but with a filter's values" +
                where());
  }
  if (s.number > s.fit) {
    if (s.knows_share &&
        (s.number > s.run.N_models || (s.number - 1) % s.run.shard_count != s.run.shard_index)) {
      return Fail(Quoted(s.path) + " holds fit " + fit() + where() + ", which share " +
                  std::to_string(s.run.shard_index) + " of " +
                  std::to_string(s.run.shard_count) + " of a run of " +
                  std::to_string(s.run.N_models) + " fits does not have");
    }
    EndFit(in, s);
    s.fit = s.number;
    s.fit_rows = 0;
    s.fit_key = s.key;
    s.fit_has_filter = s.row_has_filter;
    if (s.filters_fit == 0) s.filters.clear();
  } else {
    if (s.key != s.fit_key) {
      return Fail(Quoted(s.path) + " holds rows of fit " + fit() + " that differ in the fit's own "
                  "values" + where() + ": its name, distance, A_V, law, Ext_Corr, problem flag and "
                  "masses are the same on every row of a fit");
    }
    if (!s.fit_has_filter || !s.row_has_filter) {
      return Fail(Quoted(s.path) + " holds fit " + fit() + " with a row without a filter among "
                  "other rows" + where() + ": a fit without filters has one row");
    }
  }
  if (s.row_has_filter) {
    const std::size_t k = static_cast<std::size_t>(s.fit_rows);
    if (s.filters_fit != 0) {
      if (k >= s.filters.size() || s.filters[k] != s.filter) {
        return Fail(Quoted(s.path) + " holds fit " + fit() + " with other filter rows than its fit " +
                    std::to_string(s.filters_fit) + where() + kFilterRule);
      }
    } else if (k >= static_cast<std::size_t>(kMaxFilters)) {
      return Fail(Quoted(s.path) + " holds fit " + fit() + " with more rows than a run has filters (" +
                  std::to_string(kMaxFilters) + ")" + where());
    } else {
      s.filters.push_back(s.filter);
    }
  }
  ++s.fit_rows;
  return true;
}

// Moves to the source's next row; false at its end or on a read error (then
// with a message and `error` set). At the end, the rows read must be the
// number the header records, and the share's file is closed.
bool NextRow(Sources& in, Source& s, bool ecsv, bool& error) {
  s.has_row = false;
  if (s.ended) return false;
  if (s.is_fits) {
    const std::int64_t row_bytes = s.row_bytes;
    if (s.block_at >= s.block.size()) {
      const std::int64_t n = std::min(kBlockRows, s.fits_rows - s.fits_next);
      if (n <= 0) {
        s.ended = true;
        Park(in, s);
        error = !EndFit(in, s);
        return false;
      }
      Reopen(in, s, true);
      s.block.assign(static_cast<std::size_t>(n * row_bytes), '\0');
      int status = 0;
      errno = 0;
      fits_read_tblbytes(s.fits, s.fits_next + 1, 1, n * row_bytes,
                         reinterpret_cast<unsigned char*>(s.block.data()), &status);
      if (status != 0) {
        error = true;
        return Fail("cannot read the rows of " + Quoted(s.path) + ": " +
                    FitsErrorText(status, errno));
      }
      s.fits_next += n;
      s.block_at = 0;
      // The rows left are all in memory: the file is needed no more.
      if (s.fits_next >= s.fits_rows) Park(in, s);
    }
    s.row.assign(s.block, s.block_at, static_cast<std::size_t>(row_bytes));
    s.block_at += static_cast<std::size_t>(row_bytes);
    if (!CheckFitsRow(s.row, row_bytes)) {
      error = true;
      return Fail(Quoted(s.path) + " holds a damaged row (row " +
                  std::to_string(s.rows_read + 1) + ")");
    }
    s.number = FitsRowNumber(s.row);
  } else {
    Reopen(in, s, false);
    const bool end = !ReadLine(s.text, s.row);
    if (end && std::ferror(s.text) != 0) {
      error = true;
      return Fail("cannot read the rows of " + Quoted(s.path));
    }
    if (end) {
      if (s.rows_recorded >= 0 && s.rows_read != s.rows_recorded) {
        error = true;
        return Fail(Quoted(s.path) + " holds " + std::to_string(s.rows_read) +
                    " rows but records " + std::to_string(s.rows_recorded) +
                    ": rows were lost or added");
      }
      s.ended = true;
      Park(in, s);
      error = !EndFit(in, s);
      return false;
    }
    if (!CheckTextRow(s.row, ecsv, s.number, s.cols)) {
      error = true;
      return Fail(Quoted(s.path) + " holds a damaged row (row " +
                  std::to_string(s.rows_read + 1) +
                  "): a NUL byte, bytes that are not UTF-8, a broken quote, another number "
                  "of fields than the catalogue's columns or a value this tool does not write");
    }
  }
  error = !CheckFitRows(in, s, ecsv);
  if (error) return false;
  ++s.rows_read;
  s.has_row = true;
  return true;
}

bool SameRun(const RunSettings& a, const RunSettings& b) {
  auto same_float = [](float x, float y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
  };
  return a.N_models == b.N_models && a.path_DIR == b.path_DIR && a.base_SSP == b.base_SSP &&
         a.Fil__Dir == b.Fil__Dir && same_float(a.t_cutGyr, b.t_cutGyr) &&
         same_float(a.Phyunits, b.Phyunits) && a.Ext_Corr == b.Ext_Corr &&
         a.PrintFil == b.PrintFil && a.Fverbose == b.Fverbose &&
         a.law_beyond_hold == b.law_beyond_hold && a.shard_count == b.shard_count && a.age_bins_gyr.size() == b.age_bins_gyr.size() &&
         std::equal(a.age_bins_gyr.begin(), a.age_bins_gyr.end(), b.age_bins_gyr.begin(),
                    same_float);
}

// Orders the sources by share, checking that they are the shares of one run,
// each once: share i of N at position i.
bool ArrangeShares(Sources& in, std::vector<Source*>& by_share) {
  const RunSettings& first = in.list[0]->run;
  for (auto& s : in.list) {
    if (!SameRun(first, s->run)) {
      return Fail(Quoted(in.list[0]->path) + " and " + Quoted(s->path) +
                  " are catalogues of different runs (their settings differ)");
    }
  }
  const std::int32_t n = first.shard_count;
  if (n < 1) return Fail(Quoted(in.list[0]->path) + " records an unreadable share");
  by_share.assign(static_cast<std::size_t>(n), nullptr);
  for (auto& s : in.list) {
    const std::int32_t i = s->run.shard_index;
    if (i < 0 || i >= n) return Fail(Quoted(s->path) + " records an unreadable share");
    if (by_share[i] != nullptr) {
      return Fail(Quoted(by_share[i]->path) + " and " + Quoted(s->path) + " are both share " +
                  std::to_string(i) + " of " + std::to_string(n));
    }
    by_share[i] = s.get();
  }
  // The first few missing shares are named, the others counted.
  constexpr std::int32_t kNamed = 5;
  std::string missing;
  std::int32_t named = 0, unnamed = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (by_share[i] != nullptr) continue;
    if (named < kNamed) {
      missing += (missing.empty() ? "" : ", ") + std::to_string(i);
      ++named;
    } else {
      ++unnamed;
    }
  }
  if (!missing.empty()) {
    if (unnamed > 0) missing += " and " + std::to_string(unnamed) + " more";
    return Fail("share(s) " + missing + " of " + std::to_string(n) +
                " are missing: every share of the run must be given");
  }
  return true;
}

// A CSV catalogue records no share: each input's share is the remainder of
// its first fit number, and an input without rows has none.
bool ArrangeByNumbers(Sources& in, std::vector<Source*>& by_share) {
  const std::size_t n = in.list.size();
  by_share.assign(n, nullptr);
  for (auto& s : in.list) {
    if (!s->has_row) continue;
    if (s->number < 1) return Fail(Quoted(s->path) + " holds a damaged row");
    const std::size_t i = static_cast<std::size_t>(s->number - 1) % n;
    if (by_share[i] != nullptr) {
      return Fail(Quoted(by_share[i]->path) + " and " + Quoted(s->path) +
                  " hold fits of the same share, or not the shares of one run");
    }
    by_share[i] = s.get();
  }
  return true;
}

}  // namespace

int MergeCatalogs(const std::string& out, const std::vector<std::string>& inputs,
                  Output& console) {
  CatalogFormat format;
  if (!CatalogFormatOf(out, format)) {
    Fail(Quoted(out) + " names no catalogue format (.fits, .ecsv or .csv)");
    return 2;
  }
  if (inputs.empty()) {
    Fail("no catalogue to merge; usage: quorvendale merge OUT CATALOGUES...");
    return 2;
  }
  // An empty argument is most often a variable that was not set: refused,
  // so that no share is left out without a word.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].empty()) {
      Fail("catalogue argument " + std::to_string(i + 1) + " is empty");
      return 2;
    }
  }
  // The output must not be one of the inputs, under whatever name (another
  // path, a link): the merge would replace a share with the whole.
  struct stat out_file {};
  if (::stat(out.c_str(), &out_file) == 0) {
    for (const std::string& path : inputs) {
      struct stat in_file {};
      if (::stat(path.c_str(), &in_file) == 0 && in_file.st_dev == out_file.st_dev &&
          in_file.st_ino == out_file.st_ino) {
        Fail(Quoted(out) + " is the catalogue " + Quoted(path) +
             " to be merged (the same file): a merge never writes over one of its inputs");
        return 2;
      }
    }
  }
  std::string why;
  if (format == CatalogFormat::kFits && !LoadFitsRuntime(&why)) {
    Fail(why);
    return 2;
  }
  const bool ecsv = format == CatalogFormat::kEcsv;
  Sources in;
  // Shares are kept open up to half the process's open-file limit (the rest
  // for the catalogue written and the libraries), and no more than CFITSIO
  // itself holds open at once.
  constexpr std::size_t kMostOpen = 1000;
  in.most_open = kMostOpen;
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    in.open_limit = static_cast<long>(std::min<rlim_t>(files.rlim_cur, LONG_MAX));
    in.most_open = std::clamp<std::size_t>(static_cast<std::size_t>(files.rlim_cur / 2), 1,
                                           kMostOpen);
  }
  for (const std::string& path : inputs) {
    CatalogFormat f;
    if (!CatalogFormatOf(path, f) || f != format) {
      Fail(Quoted(path) + " is not in the format of " + Quoted(out));
      return 2;
    }
    in.list.push_back(std::make_unique<Source>());
    Source& s = *in.list.back();
    s.path = path;
    const bool opened =
        format == CatalogFormat::kFits ? OpenFits(in, s) : OpenText(in, s, ecsv);
    if (!opened) return 2;
    bool error = false;
    NextRow(in, s, ecsv, error);
    if (error) return 2;
  }

  std::vector<Source*> by_share;
  const bool csv = format == CatalogFormat::kCsv;
  if (!(csv ? ArrangeByNumbers(in, by_share) : ArrangeShares(in, by_share))) return 2;

  RunSettings whole = in.list[0]->run;
  whole.shard_index = 0;
  whole.shard_count = 1;
  CatalogWriter w;
  OpenCatalog(out, whole, w, &console);
  const std::int64_t n = static_cast<std::int64_t>(by_share.size());
  for (std::int64_t p = 1;; ++p) {
    // Without settings (CSV) the run ends where no share has rows left.
    if (csv) {
      bool any = false;
      for (auto& s : in.list) any = any || s->has_row;
      if (!any) break;
    } else if (p > whole.N_models) {
      break;
    }
    Source* s = by_share[static_cast<std::size_t>((p - 1) % n)];
    if (s == nullptr || !s->has_row || s->number != p) {
      AbandonCatalog(w);
      Fail("fit " + std::to_string(p) + " is missing" +
           (s != nullptr ? " from " + Quoted(s->path) : std::string()) +
           ": the catalogues are not the complete shares of one run");
      return 2;
    }
    const std::int32_t number = s->number;
    bool error = false;
    while (s->has_row && s->number == number) {
      AppendCatalogRow(w, s->row);
      NextRow(in, *s, ecsv, error);
      if (error) {
        AbandonCatalog(w);
        return 2;
      }
    }
  }
  for (auto& s : in.list) {
    if (s->has_row) {
      AbandonCatalog(w);
      Fail(Quoted(s->path) + " holds rows out of the run's order (fit " +
           std::to_string(s->number) + ")");
      return 2;
    }
  }
  MergeFitTables(inputs, w);
  MergeFilterTables(inputs, w);
  return FinishCatalog(w, console) ? 0 : 2;
}

}  // namespace qv
