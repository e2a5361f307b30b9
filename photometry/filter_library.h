// Filters named in a filter list by a standard identifier
// ("Facility/Instrument.Band", as the SVO Filter Profile Service names them)
// and found in a local filter library folder: the library holds the filter
// file of identifier F/I.B at <library>/F/I.B.dat, in the tool's filter
// format. Nothing is ever looked up on the network.
#ifndef QV_PHOTOMETRY_FILTER_LIBRARY_H_
#define QV_PHOTOMETRY_FILTER_LIBRARY_H_

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A filter list entry that starts with this text names a library filter by
// the identifier that follows it. The identifier holds a '/', which ends an
// unquoted list item, so such an entry is written quoted: 'lib:SLOAN/SDSS.r'.
inline constexpr std::string_view kLibraryMarker = "lib:";

// The environment variable the program takes the filter library folder from.
inline constexpr const char* kFilterLibraryVariable = "QV_FILTER_LIBRARY";

// Whether `identifier` is a standard filter identifier: two non-empty parts
// joined by one '/', each of letters, digits, '_', '.', '+' and '-', neither
// starting with '.' (so that no identifier leaves its library folder).
bool IsFilterIdentifier(std::string_view identifier);

// The text after the library marker of a list entry (without trailing
// blanks), or nothing when the entry does not start with the marker.
std::optional<std::string_view> LibraryIdentifier(std::string_view entry);

// The file of `identifier` in the library folder `library` (with or without
// its final '/'): <library>/<identifier>.dat, cut to 600 characters as every
// filter file name is.
std::string LibraryFilterPath(std::string_view library, std::string_view identifier);

// A filter list entry resolved: the filter's name in the set (the entry as
// listed, or the identifier of a library filter), the file its curve is read
// from, and for an entry that cannot name a filter the reason, a phrase that
// follows the entry in a message (the path is then empty).
struct ResolvedFilter {
  std::string name;
  std::string path;
  std::string problem;
};

// Resolves the list entry `entry`: a file under the filter directory prefix
// `prefix`, or with the library marker a file of the library `library` (an
// empty library means none was set).
ResolvedFilter ResolveFilterEntry(const std::string& prefix, std::string_view library,
                                  std::string_view entry);

}  // namespace qv

#endif  // QV_PHOTOMETRY_FILTER_LIBRARY_H_
