/*
 * Turns one filter list entry into a name and a path, or a name and a reason for refusal.
 * ResolveFilterEntry looks for the library marker first: a plain entry goes under the prefix, a
 * marked one has its identifier checked before any path is built from it. No file is opened here,
 * so a well-formed identifier without a file still resolves.
 */
#include "photometry/filter_library.h"

#include "common/text.h"
#include "photometry/filter_files.h"

namespace qv {
namespace {

bool IsIdentifierPart(std::string_view part) {
  // The emptiness test comes first because front() needs at least one character.
  if (part.empty() || part.front() == '.') return false;
  for (const char c : part) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '.' && c != '+' && c != '-') return false;
  }
  return true;
}

}  // namespace

bool IsFilterIdentifier(std::string_view identifier) {
  const std::size_t slash = identifier.find('/');
  if (slash == std::string_view::npos) return false;
  // The split is at the first '/'. A second one stays in the right-hand part and fails there, so
  // "a/b/c" is refused as "a" and "b/c".
  return IsIdentifierPart(identifier.substr(0, slash)) &&
         IsIdentifierPart(identifier.substr(slash + 1));
}

std::optional<std::string_view> LibraryIdentifier(std::string_view entry) {
  if (entry.substr(0, kLibraryMarker.size()) != kLibraryMarker) return std::nullopt;
  // The view points into the caller's characters and must not outlive them. A bare "lib:" gives an
  // empty view, not nullopt, and is refused later as an identifier.
  return WithoutTrailingBlanks(entry.substr(kLibraryMarker.size()));
}

std::string LibraryFilterPath(std::string_view library, std::string_view identifier) {
  std::string folder(library);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string file(identifier);
  file += ".dat";
  return FilterFilePath(folder, file);
}

ResolvedFilter ResolveFilterEntry(const std::string& prefix, std::string_view library,
                                  std::string_view entry) {
  ResolvedFilter r;
  const std::optional<std::string_view> identifier = LibraryIdentifier(entry);
  if (!identifier) {
    r.name = std::string(entry);
    r.path = FilterFilePath(prefix, entry);
    return r;
  }
  r.name = std::string(*identifier);
  // Shape is tested before the library, so a malformed identifier gets this reason even when no
  // folder is set.
  if (!IsFilterIdentifier(*identifier)) {
    r.problem = "is not a filter identifier of the form Facility/Instrument.Band (an entry "
                "naming one is quoted, since a '/' ends an unquoted name: 'lib:SLOAN/SDSS.r')";
  } else if (library.empty()) {
    r.problem = "names a library filter, but no filter library folder is set (environment "
                "variable " + std::string(kFilterLibraryVariable) + ")";
  } else {
    r.path = LibraryFilterPath(library, *identifier);
  }
  return r;
}

}  // namespace qv
