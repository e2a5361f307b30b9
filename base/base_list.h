// Parsing a base list file: the number of SSPs, then one line per SSP with its
// spectrum file, age, metallicity, code, stellar-mass fraction and two further
// columns. Nothing is printed or reported here.
#ifndef QV_BASE_BASE_LIST_H_
#define QV_BASE_BASE_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/missing.h"
#include "records/reader.h"

namespace qv {

// One SSP line as read. Items that its statement did not reach keep the
// values the base arrays are reset to.
struct BaseListEntry {
  IoStatus status = IoStatus::kOk;
  std::string filebase = "NONE";
  float age_base = kUndefined;   // years
  float met_base = 0.0f;
  std::string cod_base = "NONE";
  float Mst_base = 0.0f;
  float ind_exAV = 0.0f;
  float alphbase = 0.0f;
  std::int32_t line = 0;      // the record of the list its statement ended on
};

// A base list as read. `entries` holds the SSP lines read in order, up to
// Num_base of them; reading stops after the first line whose statement did
// not succeed (that line is the last entry, with its status). No SSP line is
// read when the count could not be read or lies outside 0..Nbasemax.
struct BaseList {
  bool opened = false;
  IoStatus count_status = IoStatus::kEnd;
  std::int32_t Num_base = 0;  // as read
  std::vector<BaseListEntry> entries;
};

// Reads the list file `path` by list input.
BaseList ParseBaseList(const std::string& path, std::int32_t Nbasemax);

}  // namespace qv

#endif  // QV_BASE_BASE_LIST_H_
