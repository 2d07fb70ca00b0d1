// The values of the command line's numeric options: one grammar for all,
// that of the point files (an optional sign, decimal digits with at most
// one point, an optional exponent; no hexadecimal, no nan or inf), the
// value finite and within the option's range. Each check gives "" for a
// value it takes, or else why not, as the message after the option's name
// shows it: "0 is not above 0".
#pragma once

#include <cstdint>
#include <string>

namespace qrs {

// A decimal number, finite, into *value (may be null).
std::string CheckDecimal(const std::string& text, double* value);
// A decimal number above `low`.
std::string CheckDecimalAbove(const std::string& text, double low);
// A whole number, decimal digits with an optional sign (leading zeros are
// not octal), from `low` to `high`, into *value (may be null).
std::string CheckWhole(const std::string& text, int64_t low, int64_t high, int64_t* value = nullptr);
// What --pixel-size records: a decimal number with a point, or else a
// whole number of 32 bits (5, 5e1).
std::string CheckPixelSize(const std::string& text);
// A value that is not empty (a name, a folder, a coordinate system).
std::string CheckNotEmpty(const std::string& text);

}  // namespace qrs
