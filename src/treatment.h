// A whole conversion, from the banner to the last file written.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "answer_reader.h"
#include "conversion.h"

namespace qrs {

// Everything after the file dialogue: survey, questions, grid, outputs.
bool Treatment(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err);

// Opening, then Treatment. On failure removes the output files this run
// created and sets *err to the message for standard error (empty when the
// console already said everything).
bool RunConversion(Conversion& c, std::istream& in, std::ostream& out, std::string* err);

}  // namespace qrs
