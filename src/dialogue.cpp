/*
 * Asks the console questions and stores the answers in one Conversion, which also holds the files
 * that Opening opens and creates. Each question is read through the AnswerReader; a number that
 * cannot be used is asked for again, while the end of the input stops the dialogue with false and
 * a message naming the question. UnitMenu must run before CoverageMenu, because the background
 * altitude is scaled by the coef that UnitMenu sets.
 */
#include "dialogue.h"

#include "numeric.h"

namespace qrs {

namespace {

const char* const kBanner[] = {
    "***********************************************************",
    "*                                                         *",
    "*                                                         *",
    "*              QUILLMARK_RASTERSMITH_CONSOLE              *",
    "*                                                         *",
    "*                                                         *",
    "*                                                         *",
    "*                                   EX HARROWFIELDKITE    *",
    "*                                                         *",
    "*                                         version 1.00    *",
    "*                                          (March 2013)   *",
    "*                                                         *",
    "***********************************************************",
};

std::string EndOfInput(const std::string& question) {
  return "standard input ended before the answer to \"" + question + "\"";
}

// Reads a word; at the end of the input says which question went unanswered.
bool AskWord(AnswerReader& in, const std::string& question, std::string* word, std::string* err) {
  if (in.ReadWord(word)) return true;
  *err = EndOfInput(question);
  return false;
}

// Prints `prompt` and reads a whole number until one is given.
bool AskInt(AnswerReader& in, std::ostream& out, const std::string& prompt, const std::string& question,
            int32_t* value, std::string* err) {
  // Two results leave this loop: a value, or the end of the input. Anything else prints the prompt
  // again, so without the kEnd test an exhausted input would loop forever.
  for (;;) {
    out << prompt;
    AnswerReader::Got got = in.ReadInt(value);
    if (got == AnswerReader::Got::kValue) return true;
    if (got == AnswerReader::Got::kEnd) {
      *err = EndOfInput(question);
      return false;
    }
  }
}

}  // namespace

// UnitMenu lets negative answers through, so they reach the default here and read as metres, in
// step with the coef of 1 they get there.
const char* UnitName(int32_t escala) {
  switch (escala) {
    case 1: return "decimeters";
    case 2: return "centimeters";
    case 3: return "millimeters";
    default: return "meters";
  }
}

// The point file is opened before the output name is asked for, so a missing input ends the
// dialogue before any result file is created. The three results are created last, once the name
// has passed its check, and the first that fails stops the rest.
bool Opening(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err) {
  for (const char* line : kBanner) out << "\n\t" << line;

  std::string nomim1 = "c:\\images\\";
  out << "\n\n\tName of the File Folder located in the Directory " << nomim1 << " ? ";
  std::string nomdir;
  if (!AskWord(in, "Name of the File Folder", &nomdir, err)) return false;
  nomim1 += nomdir + "\\";
  // Keeps the folder alone, before the point file's name is added to nomim1, so that the results
  // can be placed in the same folder.
  std::string nomim2 = nomim1;

  out << "\n\tName of the File .xyz (witjout extension .xyz) ? ";
  std::string nomfic1;
  if (!AskWord(in, "Name of the File .xyz", &nomfic1, err)) return false;
  nomim1 += nomfic1 + ".xyz";
  c.nomim1 = nomim1;

  std::string why;
  if (!c.f1.Open(nomim1, &why)) {
    out << "\n\n\tNo File " << nomim1 << " \n";
    // The message must be on the screen before the wait for a key, or the user would face a silent
    // pause.
    out.flush();
    WaitForKeyPress();
    *err = nomim1 + ": cannot open the point file: " + why;
    return false;
  }

  out << "\n\n\tName of the resulting DEM (without extension _lidar.raw) ? ";
  // Reuses nomfic1, which held the point file's name; that name is already part of c.nomim1.
  if (!AskWord(in, "Name of the resulting DEM", &nomfic1, err)) return false;
  // The results go beside the point file, so the name must not lead elsewhere.
  if (nomfic1.find_first_of(std::string("\\/:\0", 4)) != std::string::npos) {
    *err = "\"" + nomfic1 + "\": the name of the resulting DEM must be a plain file name, without \\, / or :";
    return false;
  }
  // With folder "a" and result name "b", the raster becomes c:\images\a\b_lidar_m4.raw, with the
  // descriptor and header beside it under the same stem.
  nomim2 += nomfic1;
  c.nomdescr2 = nomim2 + "_lidar_m4.txt";
  c.nomhdr2 = nomim2 + "_lidar_m4.hdr";
  c.nomim2 = nomim2 + "_lidar_m4.raw";

  if (!c.f2.Create(c.nomim2, &why)) {
    *err = c.nomim2 + ": cannot create the raster file: " + why;
    return false;
  }
  if (!c.f2d.Create(c.nomdescr2, &why)) {
    *err = c.nomdescr2 + ": cannot create the descriptor file: " + why;
    return false;
  }
  if (!c.f2h.Create(c.nomhdr2, &why)) {
    *err = c.nomhdr2 + ": cannot create the header file: " + why;
    return false;
  }
  return true;
}

bool UnitMenu(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err) {
  out << "\n\n\tDynamic range of altitudes in the resulting DEM : ";
  // Repeats for answers above 3 only. A negative one is accepted and keeps the coef of 1 set
  // below, the same as metres.
  do {
    if (!AskInt(in, out,
                "\n\t\t0 ====> meters\n\t\t1 ====> decimeters"
                "\n\t\t2 ====> centimeters\n\t\t3 ====> millimeters\n\t\t",
                "Dynamic range of altitudes in the resulting DEM", &c.escala, err))
      return false;
  } while (c.escala > 3);
  c.coef = 1.0;
  if (c.escala == 1) c.coef = 10.0;
  if (c.escala == 2) c.coef = 100.0;
  if (c.escala == 3) c.coef = 1000.0;
  return true;
}

bool PixelSizeMenu(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err) {
  out << "\n\n\tPixel size : ";
  do {
    if (!AskInt(in, out, "\n\t\t0 ====> decimal value\n\t\t1 ====> integer value\n\t\t", "Pixel size", &c.type_val,
                err))
      return false;
  } while (c.type_val > 1 || c.type_val < 0);
  if (c.type_val == 0) {
    for (;;) {
      out << "\n\tPixel size decimal value ? ";
      AnswerReader::Got got = in.ReadDouble(&c.dpix_size);
      if (got == AnswerReader::Got::kValue) break;
      if (got == AnswerReader::Got::kEnd) {
        *err = EndOfInput("Pixel size decimal value");
        return false;
      }
    }
    // flag tells which field holds the size: 1 for dpix_size, 0 for pix_size. The other field is
    // not written here.
    c.flag = 1;
  } else {
    if (!AskInt(in, out, "\n\tPixel size integer value ? ", "Pixel size integer value", &c.pix_size, err))
      return false;
    c.flag = 0;
  }
  return true;
}

bool CoverageMenu(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err) {
  do {
    if (!AskInt(in, out,
                "\n\tDoes the file cover the entire area under study ? "
                "\n\t\t0 ====> yes\n\t\t1 ====> no\n\t\t",
                "Does the file cover the entire area under study", &c.archivo_completo, err))
      return false;
  } while (c.archivo_completo > 1);
  // Any answer but 1 leaves dalti_fondo and alti_fondo as they were.
  if (c.archivo_completo != 1) return true;
  for (;;) {
    out << "\n\tAltitude decimal value in meters attributed to the neutral background ? ";
    AnswerReader::Got got = in.ReadDouble(&c.dalti_fondo);
    if (got == AnswerReader::Got::kEnd) {
      *err = EndOfInput("Altitude decimal value in meters attributed to the neutral background");
      return false;
    }
    int64_t scaled = 0;
    // The background is stored in the raster's unit as a 32-bit integer, so the range allowed
    // depends on coef: 3000000 m fits in metres, but in millimetres it would be 3000000000, above
    // 2147483647, and the question is asked again.
    if (got == AnswerReader::Got::kValue && ScaleAltitude(c.dalti_fondo, c.coef, &scaled) && FitsInt32(scaled)) {
      c.alti_fondo = static_cast<int32_t>(scaled);
      return true;
    }
    // Reached with a number that was read but refused; the rest of its line is dropped so that it
    // does not answer the repeated question.
    if (got == AnswerReader::Got::kValue) in.DiscardLine();  // too large for the raster
  }
}

}  // namespace qrs
