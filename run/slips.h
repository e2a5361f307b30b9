// Guard rails for settings that read without error but are most likely not
// what the user meant, and clearer words for a fit line that cannot be read.
// Every warning is one line on standard error that names the setting, the
// text read, the value taken and the fix; no value changes. A setting read
// other than as written (five implied decimals, a directory cut at a blank)
// is also described for --check, which counts it as a problem, and --strict,
// which ends such a run with its own status.
#ifndef QV_RUN_SLIPS_H_
#define QV_RUN_SLIPS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "records/reader.h"
#include "fit/fit_state.h"

namespace qv {

// The record `src` read last (empty before its first record).
std::string_view LastRecord(const RecordSource& src);

// Called right after Phyunits was read under E15.5 from a grid file as
// `value`: warns when its field (columns 1-15 of the record just read) has
// no decimal point and the five implied decimals changed the value, as "1"
// (1.0E-05) or "1e-16" (1.0E-21) do. Returns the misread as --check lists it
// (file, line, text, value read and the fix), empty when it did not warn.
std::string WarnPhyunitsWithoutPoint(const RecordSource& src, float value);

// Warns for each of path_DIR, base_SSP and Fil__Dir that does not end with
// '/' while the text with '/' added names an existing directory. With `grid`
// (a grid file positioned after its settings) also warns when the file holds
// more fit lines (records that are not blank) than N_models. Returns the
// number of warnings written.
int WarnSettingSlips(const RunSettings& run, const RecordSource* grid);

// Warns when the directory setting `setting`, given as `text` (`where`: the
// file and line, or the argument), holds a blank before its last non-blank
// character: the value is used up to its first blank, so the rest is lost
// and the files are looked for, and written, elsewhere. Returns the misread
// as --check lists it (where, text and value used), empty when it did not
// warn.
std::string WarnBlankInDirectory(std::string_view setting, std::string_view text,
                                 std::string_view where);

// The number of the record at which a fit line of `src` starts, when the
// statement that read it began at byte `pos` after record `record`: the
// first record from there that is not blank. Standard input is not held in
// memory: there it is the record after `record`.
std::int32_t FitLineStart(const RecordSource& src, std::size_t pos, std::int32_t record);

// The standard-error line (without the program's name and the line feed)
// for a fit line that starts at record `start` of `src` and could not be read: it names the line, the fit
// name when one was read (`name_read`), what is missing (the distance, or the
// whole line when the source ended first) and the fix.
std::string FitLineProblem(const RecordSource& src, std::int32_t start,
                           std::string_view name_read);

}  // namespace qv

#endif  // QV_RUN_SLIPS_H_
