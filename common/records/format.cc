// Placeholder until the formatter lands.
#include "common/records/format.h"
namespace qv {
// Copies the text, so the result does not depend on the view.
Format CompileFormat(std::string_view text) { return Format{std::string(text), {}}; }
void AppendRecords(std::string& out, const Format&, std::span<const Item>) { out += "\n"; }
// Starts from an empty string, so the result holds just what AppendRecords adds for these items.
std::string FormatRecords(const Format& f, std::initializer_list<Item> items) { std::string s; AppendRecords(s, f, items); return s; }
std::string ValueText(const Format&, const Item&) { return {}; }
void AppendListRecord(std::string& out, std::span<const float>) { out += "\n"; }
void AppendListReal(std::string&, float) {}
}  // namespace qv
