/*
 * Judges from the arguments alone whether a call needs a FITS catalogue, and hands such a call to
 * the sibling program. CallNeedsFits is the test; StartFitsSibling takes its path from
 * FitsSiblingPath and comes back only on failure.
 */
#include "run/fits_sibling.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "catalog/catalog_writer.h"
#include "run/config.h"
#include "run/console.h"
#include "run/options.h"

namespace qv {
namespace {

bool IsFitsName(std::string_view name) {
  CatalogFormat format;
  return CatalogFormatOf(name, format) && format == CatalogFormat::kFits;
}

}  // namespace

bool CallNeedsFits(int argc, char** argv) {
  // The merge's output name alone decides, so "merge all.fits" without inputs already counts; a
  // bare "merge" falls through to the option parser.
  if (argc >= 3 && argv[1] != nullptr && argv[2] != nullptr &&
      std::string_view(argv[1]) == "merge") {
    return IsFitsName(argv[2]);
  }
  int blank_at = 0;
  std::vector<std::string> args = CollectArguments(argc, argv, blank_at);
  RunOptions options;
  std::string error;
  // A call whose options cannot be read is refused by this program itself.
  if (!ParseOptions(args, options, error)) return false;
  return !options.catalog.empty() && IsFitsName(options.catalog);
}

std::string FitsSiblingPath() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink reports no truncation, so a result filling all 4096 bytes counts as cut off.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "";
  const std::string self(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return "";
  // The slash stays: "/opt/bin/quorvendale" gives "/opt/bin/quorvendale-fits".
  return self.substr(0, slash + 1) + kFitsSiblingName;
}

int StartFitsSibling(char** argv) {
  const std::string path = FitsSiblingPath();
  if (!path.empty()) ::execv(path.c_str(), argv);
  // Saved first, since building the message may change errno.
  const int error = errno;
  ErrorWrite("quorvendale: FITS catalogues and merges are made by " +
                std::string(kFitsSiblingName) + ", which could not be started (" +
                (path.empty() ? std::string("the program's own folder is unknown")
                              : path + ": " + std::strerror(error)) +
                "); install it beside this program, or write the catalogue as .ecsv or .csv\n");
  return 2;
}

}  // namespace qv
