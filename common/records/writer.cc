// Whole-file output through stdio: one open, one write, one close.
#include "common/records/writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/reports/console.h"

namespace qv {
namespace {

[[noreturn]] void FailFile(const std::string& path, const char* what, int err) {
  FlushConsole();
  std::fprintf(stderr, "quorvendale: cannot %s \"%s\": %s\n", what, path.c_str(),
               std::strerror(err));
  std::fflush(stderr);
  std::exit(2);
}

void PutFile(const std::string& path, std::string_view content, const char* mode,
             const char* what) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) FailFile(path, what, errno);
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
    int err = errno;
    std::fclose(f);
    FailFile(path, "write", err);
  }
  if (std::fclose(f) != 0) FailFile(path, "write", errno);
}

}  // namespace

void WriteFileOrDie(const std::string& path, std::string_view content) {
  PutFile(path, content, "wb", "create");
}

void AppendFileOrDie(const std::string& path, std::string_view content) {
  PutFile(path, content, "ab", "append to");
}

void DeleteFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace qv
