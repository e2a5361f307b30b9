/*
 * Lets fuzz targets feed their input to readers that take a file name, and turns the errors those
 * readers throw into return codes. Failures of the harness itself abort instead, so they are not
 * taken for an outcome of the input.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/error.h"

namespace qv::fuzz {

int Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.kind() == ErrorKind::kRunInput ? 1 : 2;
  }
  return 0;
}

namespace {

std::string MakeWorkDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would be made in the file system
  // root.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/qv_fuzz_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern + "/";
}

struct Remover {
  std::string dir;
  ~Remover() {
    // With an error code, remove_all reports a failed removal without throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::string& WorkDir() {
  // Destroyed at normal exit only: abort runs no static destructors, so the directory then stays.
  static const Remover remover{MakeWorkDir()};
  return remover.dir;
}

void WriteFile(const std::string& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // fclose flushes buffered bytes, so a full disk may show only there.
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void ReadSettingsAndFitLines(RecordSource& src, PhyunitsRead phyunits, bool end_is_missing) {
  RunSettings run;
  if (!ReadSettings(src, phyunits, end_is_missing, run)) return;
  EchoSettings(run);
  FixPhyunits(run);
  // A count of 5000 gives 300 reads; zero or a negative count gives none.
  const std::int32_t fits = std::min<std::int32_t>(run.N_models, 300);
  for (std::int32_t i = 0; i < fits; ++i) {
    std::string name;
    float distance = 0.0f;
    ReadFitLine(src, name, distance);
  }
}

}  // namespace qv::fuzz
