#include "run/console.h"

namespace qv {

StandardStreams& ProgramOutput() {
  static StandardStreams streams;
  return streams;
}

int StopStatus(const RunStop& stop) {
  if (!stop.message.empty()) ErrorWrite(stop.message);
  return stop.status;
}

}  // namespace qv
