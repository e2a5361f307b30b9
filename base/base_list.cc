/*
 * Turns a base list file into a BaseList. Opening, count, range check and SSP lines follow one
 * another, and a failure at any step returns the list as filled so far.
 */
#include "base/base_list.h"

namespace qv {

BaseList ParseBaseList(const std::string& path, std::int32_t Nbasemax) {
  BaseList list;
  RecordSource src;
  if (!OpenOld(path, src)) return list;
  list.opened = true;
  list.count_status = ListRead(src, {ListItem::Int(&list.Num_base)});
  if (list.count_status != IoStatus::kOk) return list;
  if (list.Num_base < 0 || list.Num_base > Nbasemax) return list;
  list.entries.reserve(static_cast<std::size_t>(list.Num_base));
  for (std::int32_t i = 0; i < list.Num_base; ++i) {
    // Added before it is read, so a failed statement still leaves its status and line as the last
    // entry.
    BaseListEntry& e = list.entries.emplace_back();
    e.status = ListRead(src, {ListItem::Text(&e.filebase), ListItem::Real(&e.age_base),
                              ListItem::Real(&e.met_base), ListItem::Text(&e.cod_base),
                              ListItem::Real(&e.Mst_base), ListItem::Real(&e.ind_exAV),
                              ListItem::Real(&e.alphbase)});
    e.line = src.record;
    if (e.status != IoStatus::kOk) break;
  }
  return list;
}

}  // namespace qv
