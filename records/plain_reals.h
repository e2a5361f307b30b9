// List input of records that hold only reals, with a fast path for the plain
// records that make up nearly every spectrum file: the observed spectra of
// fit-output files, base spectra, calibration spectra and filter curves.
#ifndef QV_RECORDS_PLAIN_REALS_H_
#define QV_RECORDS_PLAIN_REALS_H_

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "records/reader.h"

namespace qv {

// Converts the plain decimal number that starts at `p` (an optional minus
// sign, digits with at most one point, at least one digit, an optional
// exponent "e" or "E" with an optional sign and digits) to the nearest float.
// Returns the position after it, or nullptr when the text there is not of
// that form or does not convert to a finite, normal-range float. The text
// must go on to a character at `end` or before it that is none of digit,
// point, sign or exponent letter (a record's line feed, or the NUL that ends
// a string): the scan stops there without testing its position.
const char* PlainReal(const char* p, const char* end, float& value);

// How many readable bytes PaddedPlainReal needs after the character that
// stops the number.
inline constexpr std::size_t kPlainRealPadding = 7;

// PlainReal without the copy: the text from `p` must go on to a character
// that is none of digit, point, sign or exponent letter, and
// kPlainRealPadding readable bytes after it.
const char* PaddedPlainReal(const char* p, float& value);

// One list-input statement whose items are the reals `targets` (at most
// eight): the same outcome, the same values and the same position afterwards
// as ListRead with ListItem::Real items. A record of the plain form (blanks
// before the first real, blanks with at most one comma between two, after
// the last a blank, a comma or the record's end, whatever follows ignored)
// is converted here directly; every other record, and the end of the source,
// is handed to ListRead.
IoStatus ListReadReals(RecordSource& src, std::initializer_list<float*> targets);

// Up to `rows` statements of ListReadReals, one per record, statement r
// reading the reals columns[0][r], columns[1][r], ...: the same outcomes,
// values and positions as those statements made one after another, stopping
// after the first whose outcome is not a success and returning it (kOk when
// all `rows` succeeded). `done` is the number of statements that succeeded.
// Reading a block of records in one call spares each record the search for
// its end. A null column's reals are read and checked as any other, and kept
// nowhere.
IoStatus ListReadRealRows(RecordSource& src, std::span<float* const> columns, std::size_t rows,
                          std::size_t& done);

}  // namespace qv

#endif  // QV_RECORDS_PLAIN_REALS_H_
