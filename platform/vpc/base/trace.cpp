/*
 * Writes one printf-formatted line and its newline to the sink, or nothing without one.
 */
#include "platform/vpc/base/trace.h"

#include <cstdarg>

namespace vpc {

void Trace::line(const char* format, ...) {
  if (sink_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(sink_, format, args);
  va_end(args);
  std::fputc('\n', sink_);
}

}  // namespace vpc
