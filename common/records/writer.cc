// Placeholder until the writer lands.
#include "common/records/writer.h"
namespace qv {
void WriteFileOrDie(const std::string&, std::string_view) {}
void AppendFileOrDie(const std::string&, std::string_view) {}
void DeleteFile(const std::string&) {}
}  // namespace qv
