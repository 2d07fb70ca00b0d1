// The system's words for an error number, the same C library call on every
// system.
#include "platform/system_error.h"

#include <cstring>

namespace qrs {

std::string SystemErrorText(int error_number) {
  if (error_number == 0) return "unknown error";
  return std::strerror(error_number);
}

}  // namespace qrs
