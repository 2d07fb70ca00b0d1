// The console dialogue: the banner and file names, then the three questions
// that fix the output (unit, pixel size, coverage).
#pragma once

#include <ostream>
#include <string>

#include "answer_reader.h"
#include "conversion.h"

namespace qrs {

// Shows the banner, asks for the folder, the point file and the output name,
// opens the point file and creates the raster, descriptor and header files. A point
// file that cannot be opened is shown on the console and waits for a key.
bool Opening(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err);

// Sets escala and coef.
bool UnitMenu(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err);
// Sets type_val, flag and dpix_size or pix_size.
bool PixelSizeMenu(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err);
// Sets archivo_completo and, for a partial file, dalti_fondo and alti_fondo.
bool CoverageMenu(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err);

// The unit an escala answer stands for, as the unit menu names it.
const char* UnitName(int32_t escala);

}  // namespace qrs
