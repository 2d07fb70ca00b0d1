// The system's words for an error.
#pragma once

#include <string>

namespace qrs {

// The system's text for an error number.
std::string SystemErrorText(int error_number);

}  // namespace qrs
