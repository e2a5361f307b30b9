/*
 * Reads one point by handing both items to ListReadReals.
 */
#include "base/point_record.h"

#include "records/plain_reals.h"

namespace qv {

IoStatus ReadPointRecord(RecordSource& src, float& lambda, float& flux) {
  return ListReadReals(src, {&lambda, &flux});
}

}  // namespace qv
