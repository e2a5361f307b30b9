// Parsing the files of a filter set: the calibration spectra, the filter
// files and the filter list. Nothing is printed or reported here and the run
// never stops: each parse says how far it got and why it stopped, so that the
// filter reader and the job check judge the same parse, and a parse can be
// kept and used again.
#ifndef QV_PHOTOMETRY_FILTER_FILES_H_
#define QV_PHOTOMETRY_FILTER_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/reader.h"

namespace qv {

// Most filters a list may name.
inline constexpr int kMaxFilters = 300;
// Most points read from a filter file; most points of a calibration spectrum.
inline constexpr int kMaxFilterPoints = 10000;
inline constexpr int kMaxCalibrationPoints = 10000;
// Records at the head of every filter file before its points.
inline constexpr int kFilterHeaderRecords = 15;

// The filter directory as the filter reader uses it: its first 600
// characters up to their first blank. A shorter text is used whole (it is
// padded with blanks); 600 characters without any blank give an empty prefix.
std::string FilterDirPrefix(std::string_view filter_dir);

// The file `name` under the directory prefix `prefix` (appended directly),
// cut to 600 characters and without trailing blanks.
std::string FilterFilePath(const std::string& prefix, std::string_view name);

// How a band weights the flux it passes. An energy-counting band gives the
// mean flux density ∫F T dλ / ∫T dλ; a photon-counting band (a CCD or
// photomultiplier counts photons, as survey AB magnitudes assume) gives
// ∫F λT dλ / ∫λT dλ.
enum class Weighting : std::uint8_t { kEnergy, kPhoton };

// What a filter file's header or a filter-list entry says about the band's
// weighting: nothing, one of the two words, or a header record "Weighting:"
// followed by another word.
enum class DeclaredWeighting : std::uint8_t { kNone, kEnergy, kPhoton, kUnknown };

// The weighting a header record declares: a record that reads, after
// optional blanks, an optional "#" and optional blanks, the keyword
// "Weighting" (in any case), optional blanks and a colon gives the word
// after the colon (blanks around it dropped): kEnergy for "energy", kPhoton
// for "photon" (in any case), kUnknown for any other text; any other record
// gives kNone. `word` is set to the text after the colon when the keyword
// is there.
DeclaredWeighting WeightingOfHeaderRecord(std::string_view record, std::string_view* word);

// The weighting a filter-list record names after the file name: the second
// list item of `record` when it is "photon" or "energy" (in any case,
// quoted or not); kNone when there is no second item (a slash ends the
// items, as in list input) or it is any other text, which is ignored as
// before.
DeclaredWeighting WeightingOfListRecord(std::string_view record);

// Where a parse stopped: the records its source had started when the
// statement that stopped it ended, and whether the source had run out.
struct ParseStop {
  std::int32_t record = 0;
  bool at_end = false;
};

// A calibration spectrum as read: a label and the point count n, then n
// records beginning with the wavelength and the flux.
struct CalibrationSpectrum {
  enum class Stop : std::uint8_t {
    kComplete,   // all n points were read
    kNotOpened,  // the file could not be opened
    kHeader,     // the label and count could not be read, or n lies outside 1..10000
    kPoint,      // point lambda.size() + 1 could not be read
  };
  Stop stop = Stop::kNotOpened;
  IoStatus status = IoStatus::kOk;  // the stopping statement's outcome (kOk: count out of range)
  ParseStop where;
  std::string label;
  std::int32_t count = 0;
  std::vector<float> lambda, flux;  // the points read, ångström and flux
  bool increasing = false;          // a complete spectrum's wavelengths strictly increase
};

// The points of a filter file (15 header records, then up to 10000
// "wavelength transmission" points up to the end of the file).
struct FilterCurve {
  bool opened = false;
  bool unreadable = false;  // a record could not be read; `where` says which
  ParseStop where;
  // The weighting its header declares (the last header record that does),
  // with that record's number and, for kUnknown, the word it gives.
  DeclaredWeighting weighting = DeclaredWeighting::kNone;
  std::int32_t weighting_record = 0;
  std::string weighting_word;
  std::vector<float> lambda, trans;  // ångström, transmission
};

// One name of a filter list as its statement left it.
struct FilterListEntry {
  IoStatus status = IoStatus::kOk;
  std::string name;
  ParseStop where;  // `where.record` is the line the name was read from
  // The weighting named after the file name on that line (overrides the
  // filter file's header).
  DeclaredWeighting weighting = DeclaredWeighting::kNone;
};

// A filter list: its count, then one filter file name per statement.
// `entries` holds the names read in order, up to Nfilters of them; reading
// stops after the first statement that did not succeed (the last entry, with
// its status). No name is read when the count could not be read or lies
// outside 0..300.
struct FilterList {
  bool opened = false;
  IoStatus count_status = IoStatus::kEnd;
  ParseStop count_where;
  std::int32_t Nfilters = 0;  // as read
  std::vector<FilterListEntry> entries;
};

CalibrationSpectrum ParseCalibration(const std::string& path);
FilterCurve ParseFilterFile(const std::string& path);
FilterList ParseFilterList(const std::string& path);

// Whether a parse read its file whole without a failure (a filter file may
// still hold fewer points than a filter needs).
bool IsComplete(const CalibrationSpectrum& s);
bool IsComplete(const FilterCurve& c);
bool IsComplete(const FilterList& l);

}  // namespace qv

#endif  // QV_PHOTOMETRY_FILTER_FILES_H_
