// Reading one "wavelength flux" point of a spectrum file by list input, with a
// fast path for the plain records that make up nearly every such file.
#ifndef QV_BASE_POINT_RECORD_H_
#define QV_BASE_POINT_RECORD_H_

#include "records/reader.h"

namespace qv {

// One list-input statement with the two real items `lambda` and `flux`: the
// same outcome and the same values as ListRead(src, {Real(&lambda),
// Real(&flux)}). A record of the plain form "number number" (blanks, tabs or
// one comma between them, anything after a separator that follows the second
// number ignored) is converted here directly; every other record, and the end
// of the source, is handed to ListRead.
IoStatus ReadPointRecord(RecordSource& src, float& lambda, float& flux);

}  // namespace qv

#endif  // QV_BASE_POINT_RECORD_H_
