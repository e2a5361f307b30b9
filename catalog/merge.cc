#include "catalog/merge.h"

#include <fitsio.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/catalog_format.h"
#include "catalog/catalog_writer.h"
#include "common/reports/console.h"

namespace qv {
namespace {

// Rows of a FITS catalogue are read in blocks of this many.
constexpr std::int64_t kBlockRows = 4096;

// One input catalogue: what its header says and the row being looked at.
struct Source {
  std::string path;
  RunSettings run;
  std::FILE* text = nullptr;
  fitsfile* fits = nullptr;
  std::int64_t fits_rows = 0;       // rows of the FITS table
  std::int64_t fits_next = 0;       // rows read from it so far
  std::string block;                // rows read but not yet looked at
  std::size_t block_at = 0;
  std::string row;                  // the current row, as written
  std::int32_t number = 0;          // its fit number
  bool has_row = false;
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

struct Sources {
  std::vector<std::unique_ptr<Source>> list;
  ~Sources() {
    for (auto& s : list) CloseSource(*s);
  }
};

// A merge that cannot go on: the run stops with status 2 and one line.
[[noreturn]] bool Fail(std::string_view why) {
  EndRun(2, "quorvendale merge: " + std::string(why) + "\n");
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool ReadLine(std::FILE* f, std::string& line) {
  line.clear();
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    line += buf;
    if (!line.empty() && line.back() == '\n') return true;
  }
  return !line.empty();
}

template <typename T>
bool Number(std::string_view text, T& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

// Reads the header of a text catalogue; for ECSV, the settings and share from
// its metadata. The header must be exactly the one those settings give.
bool OpenText(Source& s, bool ecsv) {
  s.text = std::fopen(s.path.c_str(), "rb");
  if (s.text == nullptr) return Fail("cannot read " + Quoted(s.path));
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
    if (meta.count("shard_count") != 0 &&
        !(integer("shard_index", r.shard_index) && integer("shard_count", r.shard_count))) {
      return Fail(Quoted(s.path) + " records an unreadable share");
    }
  }
  std::string expected;
  AppendTextHeader(ecsv, s.run, expected);
  if (header != expected) {
    return Fail(Quoted(s.path) + " is not a catalogue of this tool in " +
                (ecsv ? "ECSV" : "CSV") + " (its header differs)");
  }
  return true;
}

// Opens the catalogue's table and reads the settings and share from its
// keywords; the columns must be those this tool writes.
bool OpenFits(Source& s) {
  int status = 0;
  fits_open_diskfile(&s.fits, s.path.c_str(), READONLY, &status);
  if (status != 0) {
    s.fits = nullptr;
    return Fail("cannot read " + Quoted(s.path) + " as FITS");
  }
  char extname[] = "QV_CATALOG";
  fits_movnam_hdu(s.fits, BINARY_TBL, extname, 0, &status);
  if (status != 0) return Fail(Quoted(s.path) + " holds no catalogue table of this tool");

  const std::vector<CatalogColumn>& cols = CatalogColumns();
  long naxis1 = 0;
  int tfields = 0;
  LONGLONG nrows = 0;
  fits_read_key(s.fits, TLONG, "NAXIS1", &naxis1, nullptr, &status);
  fits_get_num_cols(s.fits, &tfields, &status);
  fits_get_num_rowsll(s.fits, &nrows, &status);
  bool same = status == 0 && naxis1 == FitsRowBytes() &&
              tfields == static_cast<int>(cols.size());
  for (std::size_t i = 0; same && i < cols.size(); ++i) {
    char value[FLEN_VALUE] = {0};
    const std::string ttype = "TTYPE" + std::to_string(i + 1);
    const std::string tform = "TFORM" + std::to_string(i + 1);
    fits_read_key(s.fits, TSTRING, ttype.c_str(), value, nullptr, &status);
    same = same && status == 0 && cols[i].name == value;
    fits_read_key(s.fits, TSTRING, tform.c_str(), value, nullptr, &status);
    same = same && status == 0 && FitsForm(cols[i]) == value;
  }
  if (!same) return Fail(Quoted(s.path) + " has other columns than this tool's catalogue");
  s.fits_rows = nrows;

  RunSettings& r = s.run;
  auto text = [&](const char* key, std::string& v) {
    char* value = nullptr;
    fits_read_key_longstr(s.fits, key, &value, nullptr, &status);
    if (status == 0 && value != nullptr) v = value;
    if (value != nullptr) fits_free_memory(value, &status);
  };
  auto integer = [&](const char* key, std::int32_t& v) {
    long value = 0;
    fits_read_key(s.fits, TLONG, key, &value, nullptr, &status);
    v = static_cast<std::int32_t>(value);
  };
  auto real = [&](const char* key, float& v) {
    if (status != 0) return;
    char value[FLEN_VALUE] = {0};
    fits_read_key(s.fits, TSTRING, key, value, nullptr, &status);
    const std::string text = value;
    if (status == 0 && (text == "NaN" || text == "Infinity" || text == "-Infinity")) {
      v = text == "NaN" ? std::nanf("") : (text == "Infinity" ? INFINITY : -INFINITY);
    } else {
      fits_read_key(s.fits, TFLOAT, key, &v, nullptr, &status);
    }
  };
  integer("N_MODELS", r.N_models);
  text("PATH_DIR", r.path_DIR);
  text("BASE_SSP", r.base_SSP);
  text("FIL__DIR", r.Fil__Dir);
  real("T_CUTGYR", r.t_cutGyr);
  real("PHYUNITS", r.Phyunits);
  integer("EXT_CORR", r.Ext_Corr);
  integer("PRINTFIL", r.PrintFil);
  integer("FVERBOSE", r.Fverbose);
  if (status != 0) return Fail(Quoted(s.path) + " does not record a run's settings");
  integer("SHARDCNT", r.shard_count);
  if (status == KEY_NO_EXIST) {
    status = 0;
    r.shard_count = 1;
    r.shard_index = 0;
  } else {
    integer("SHARDIDX", r.shard_index);
  }
  if (status != 0) return Fail(Quoted(s.path) + " records an unreadable share");
  return true;
}

// Moves to the source's next row; false at its end or on a read error (then
// with a message and `error` set).
bool NextRow(Source& s, bool ecsv, bool& error) {
  s.has_row = false;
  if (s.fits != nullptr) {
    const std::int64_t row_bytes = FitsRowBytes();
    if (s.block_at >= s.block.size()) {
      const std::int64_t n = std::min(kBlockRows, s.fits_rows - s.fits_next);
      if (n <= 0) return false;
      s.block.assign(static_cast<std::size_t>(n * row_bytes), '\0');
      int status = 0;
      fits_read_tblbytes(s.fits, s.fits_next + 1, 1, n * row_bytes,
                         reinterpret_cast<unsigned char*>(s.block.data()), &status);
      if (status != 0) {
        error = true;
        return Fail("cannot read the rows of " + Quoted(s.path));
      }
      s.fits_next += n;
      s.block_at = 0;
    }
    s.row.assign(s.block, s.block_at, static_cast<std::size_t>(row_bytes));
    s.block_at += static_cast<std::size_t>(row_bytes);
    s.number = FitsRowNumber(s.row);
  } else {
    if (!ReadLine(s.text, s.row)) return false;
    if (s.row.back() != '\n' || !TextRowNumber(s.row, ecsv, s.number)) {
      error = true;
      return Fail(Quoted(s.path) + " holds a damaged row");
    }
  }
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
         a.shard_count == b.shard_count;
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
  std::string missing;
  for (std::int32_t i = 0; i < n; ++i) {
    if (by_share[i] == nullptr) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
  }
  if (!missing.empty()) {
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
  const bool ecsv = format == CatalogFormat::kEcsv;
  Sources in;
  for (const std::string& path : inputs) {
    CatalogFormat f;
    if (!CatalogFormatOf(path, f) || f != format) {
      Fail(Quoted(path) + " is not in the format of " + Quoted(out));
      return 2;
    }
    in.list.push_back(std::make_unique<Source>());
    Source& s = *in.list.back();
    s.path = path;
    const bool opened = format == CatalogFormat::kFits ? OpenFits(s) : OpenText(s, ecsv);
    if (!opened) return 2;
    bool error = false;
    NextRow(s, ecsv, error);
    if (error) return 2;
  }

  std::vector<Source*> by_share;
  const bool csv = format == CatalogFormat::kCsv;
  if (!(csv ? ArrangeByNumbers(in, by_share) : ArrangeShares(in, by_share))) return 2;

  RunSettings whole = in.list[0]->run;
  whole.shard_index = 0;
  whole.shard_count = 1;
  CatalogWriter w;
  OpenCatalog(out, whole, w);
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
      NextRow(*s, ecsv, error);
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
  return FinishCatalog(w, console) ? 0 : 2;
}

}  // namespace qv
