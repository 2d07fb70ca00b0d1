// Numbers written the way the program's console and descriptor show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qrs {

// Fixed notation with six decimals. A negative value that shows as zero is
// written without its minus sign: 0.000000.
std::string FormatLf(double v);

// The shortest text that reads back as v: 5, 2.5, 0.1.
std::string FormatShortest(double v);

// A decimal integer, with a minus sign when negative.
inline std::string FormatD(int64_t v) { return std::to_string(v); }

// Turns every line feed into CR LF.
std::string WithCrLf(const std::string& text);

// A name, or text quoted from a file, as a message shows it: control bytes
// escaped (\0 for NUL, \x1b and the like for the others, C1 controls too,
// raw 0x9b as \x9b and UTF-8 U+009B as \xc2\x9b), never sent to the
// terminal raw, and past kShownBytes the middle left out ("...").
inline constexpr size_t kShownBytes = 300;
std::string Shown(const std::string& text);

// A whole message as it is printed: its control bytes escaped as Shown
// escapes them (so that text a message quotes raw, such as GDAL's or a
// library's, reaches the terminal harmless), but its own line feeds kept
// and nothing left out. Text that Shown gave stands unchanged.
std::string ShownMessage(const std::string& message);

}  // namespace qrs
