// List input of records that hold only reals, with a fast path for the plain
// records that make up nearly every spectrum file: the observed spectra of
// fit-output files, base spectra, calibration spectra and filter curves.
#ifndef QV_COMMON_RECORDS_PLAIN_REALS_H_
#define QV_COMMON_RECORDS_PLAIN_REALS_H_

#include <initializer_list>
#include <string_view>

#include "common/records/reader.h"

namespace qv {

// Converts the plain decimal number that starts at `p` (an optional minus
// sign, digits with at most one point, at least one digit, an optional
// exponent "e" or "E" with an optional sign and digits) to the nearest float.
// Returns the position after it, or nullptr when the text there is not of
// that form or does not convert to a finite, normal-range float.
const char* PlainReal(const char* p, const char* end, float& value);

// Parses a whole record of the plain form: the reals of `targets` in order,
// blanks before the first, blanks with at most one comma between two, and
// after the last a blank, a comma or the record's end (whatever follows is
// ignored). Returns false, and changes no target, for any other record.
bool PlainRealsRecord(std::string_view record, std::initializer_list<float*> targets);

// One list-input statement whose items are the reals `targets`: the same
// outcome, the same values and the same position afterwards as ListRead with
// ListItem::Real items. A record of the plain form is converted here
// directly; every other record, and the end of the source, is handed to
// ListRead.
IoStatus ListReadReals(RecordSource& src, std::initializer_list<float*> targets);

}  // namespace qv

#endif  // QV_COMMON_RECORDS_PLAIN_REALS_H_
