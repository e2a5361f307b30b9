// The one kind of error the library throws: an input or output failure after
// which a run cannot go on. It carries what went wrong, never how a program
// reports it: the program adds its name to the message and chooses its exit
// status from the kind. A problem of one fit is not an error: it is part of
// the fit's result.
#ifndef QV_COMMON_ERROR_H_
#define QV_COMMON_ERROR_H_

#include <stdexcept>
#include <string>

namespace qv {

enum class ErrorKind {
  // A file every fit of a run needs (the base, the filter list, a filter or
  // calibration file) is missing or unusable.
  kRunInput,
  // A statement could not be read, or a file could not be written.
  kInputOutput,
  // The catalogues given to a merge cannot be merged: unreadable, damaged,
  // or not the shares of one run.
  kMergeShares,
};

class Error : public std::runtime_error {
 public:
  // `message`: one or more lines, each without the program's name, the last
  // without a line feed; empty when the fit's console lines said everything.
  Error(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace qv

#endif  // QV_COMMON_ERROR_H_
