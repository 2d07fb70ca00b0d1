#include "front_ends/dialogue.h"

#include <cstdint>
#include <functional>
#include <limits>

#include "base/extended_arithmetic.h"
#include "base/text_format.h"
#include "front_ends/batch_files.h"
#include "outputs/result_files.h"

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

// One question of the dialogue: its name in messages, a heading shown once
// (or none), the prompt shown before every try, and for a whole number the
// answers it takes.
struct Question {
  const char* name;
  const char* heading;
  const char* prompt;
  int32_t min = std::numeric_limits<int32_t>::min();
  int32_t max = std::numeric_limits<int32_t>::max();
};

constexpr int32_t kAny = std::numeric_limits<int32_t>::min();

const Question kAskFolder{"Name of the File Folder", nullptr, "\n\n\tName of the File Folder located in the Directory c:\\images\\ ? "};
const Question kAskInput{"Name of the File .xyz", nullptr, "\n\tName of the File .xyz (witjout extension .xyz) ? "};
const Question kAskOutput{"Name of the resulting DEM", nullptr, "\n\n\tName of the resulting DEM (without extension _lidar.raw) ? "};
// A negative unit stands for metres, as the menu has always taken it.
const Question kUnit{"Dynamic range of altitudes in the resulting DEM", "\n\n\tDynamic range of altitudes in the resulting DEM : ",
                     "\n\t\t0 ====> meters\n\t\t1 ====> decimeters"
                     "\n\t\t2 ====> centimeters\n\t\t3 ====> millimeters\n\t\t",
                     kAny, 3};
const Question kPixelKind{"Pixel size", "\n\n\tPixel size : ", "\n\t\t0 ====> decimal value\n\t\t1 ====> integer value\n\t\t", 0, 1};
const Question kPixelDecimal{"Pixel size decimal value", nullptr, "\n\tPixel size decimal value ? "};
const Question kPixelInteger{"Pixel size integer value", nullptr, "\n\tPixel size integer value ? "};
// A negative answer is taken: the file is then neither said to cover the
// area nor not to, and no background is asked.
const Question kCoverage{"Does the file cover the entire area under study", nullptr,
                         "\n\tDoes the file cover the entire area under study ? "
                         "\n\t\t0 ====> yes\n\t\t1 ====> no\n\t\t",
                         kAny, 1};
const Question kBackground{"Altitude decimal value in meters attributed to the neutral background", nullptr, "\n\tAltitude decimal value in meters attributed to the neutral background ? "};

// Shows the heading, then the prompt until `answer` takes what is read;
// with a limit of wrong answers (standard input not a terminal), not past
// it.
bool Ask(AnswerReader& in, std::ostream& out, const Question& q, const std::function<AnswerReader::Got()>& answer,
         std::string* err) {
  if (q.heading != nullptr) out << q.heading;
  for (int wrong = 0;;) {
    out << q.prompt;
    switch (answer()) {
      case AnswerReader::Got::kValue:
        in.AnswerTaken();
        return true;
      case AnswerReader::Got::kNotNumber:
        if (in.wrong_limit() > 0 && ++wrong >= in.wrong_limit()) {
          *err = "standard input gave " + std::to_string(wrong) + " wrong answers in a row to \"" + q.name +
                 "\"; it is not a terminal, so the dialogue stops there";
          return false;
        }
        continue;
      case AnswerReader::Got::kEnd:
        if (in.Flooded())
          *err = "standard input gave no answer to \"" + std::string(q.name) + "\" in " +
                 std::to_string(int64_t{in.wrong_limit()} * static_cast<int64_t>(kMaxAnswerBytes)) +
                 " bytes; it is not a terminal, so the dialogue stops there";
        else
          *err = std::string("standard input ended before the answer to \"") + q.name + "\"";
        return false;
    }
  }
}

// A name: one longer than kMaxAnswerBytes is refused.
bool AskWord(AnswerReader& in, std::ostream& out, const Question& q, std::string* word, std::string* err) {
  if (!Ask(in, out, q, [&] { return in.ReadWord(word) ? AnswerReader::Got::kValue : AnswerReader::Got::kEnd; }, err))
    return false;
  if (word->size() <= kMaxAnswerBytes) return true;
  *err = std::string("the answer to \"") + q.name + "\" is longer than " + std::to_string(kMaxAnswerBytes) +
         " bytes: \"" + Shown(*word) + "\"";
  return false;
}

// A whole number within the question's range; one outside it is asked again.
bool AskInt(AnswerReader& in, std::ostream& out, const Question& q, int32_t* value, std::string* err) {
  return Ask(in, out, q, [&] {
    AnswerReader::Got got = in.ReadInt(value);
    if (got == AnswerReader::Got::kValue && (*value < q.min || *value > q.max)) return AnswerReader::Got::kNotNumber;
    return got;
  }, err);
}

}  // namespace

bool Dialogue::Opening(std::string* err) {
  for (const char* line : kBanner) out_ << "\n\t" << line;

  std::string nomim1 = "c:\\images\\";
  std::string nomdir;
  if (!AskWord(in_, out_, kAskFolder, &nomdir, err)) return false;
  nomim1 += nomdir + "\\";
  std::string nomim2 = nomim1;

  std::string nomfic1;
  if (!AskWord(in_, out_, kAskInput, &nomfic1, err)) return false;
  nomim1 += nomfic1 + ".xyz";
  r_.nomim1 = nomim1;
  r_.results.source = nomim1;

  std::string why;
  if (!r_.f1.Open(NativePath(nomim1), &why)) {
    out_ << "\n\n\tNo File " << Shown(nomim1) << " \n";
    out_.flush();
    WaitForKeyPress();
    *err = Shown(nomim1) + ": cannot open the point file: " + why;
    return false;
  }

  if (!AskWord(in_, out_, kAskOutput, &nomfic1, err)) return false;
  // The results go beside the point file, so the name must not lead elsewhere.
  if (nomfic1.find_first_of(std::string("\\/:\0", 4)) != std::string::npos) {
    *err = std::string(1, '"') + Shown(nomfic1) +
           "\": the name of the resulting DEM must be a plain file name, without \\, / or :";
    return false;
  }
  SetResultNames(r_.results, nomim2 + nomfic1);
  return ResultsSparePointFiles(r_.results, PointFilesOf({NativePath(nomim1)}), err) &&
         CreateOutputs(r_.results, err);
}

bool Dialogue::AskUnit(GridRule& rule, std::string* err) { return AskInt(in_, out_, kUnit, &rule.unit, err); }

bool Dialogue::AskPixelSize(std::string* err) {
  DescriptorAnswers& a = r_.answers;
  // The menu's answer (type_val): 0 a decimal value, 1 a whole one.
  int32_t kind = 0;
  if (!AskInt(in_, out_, kPixelKind, &kind, err)) return false;
  if (kind == 0) {
    if (!Ask(in_, out_, kPixelDecimal, [&] { return in_.ReadDouble(&a.decimal_pixel_size); }, err)) return false;
    a.pixel_kind = 1;
  } else {
    if (!AskInt(in_, out_, kPixelInteger, &a.pixel_size, err)) return false;
    a.pixel_kind = 0;
  }
  return true;
}

bool Dialogue::AskCoverage(const Extent&, GridRule& rule, std::string* err) {
  DescriptorAnswers& a = r_.answers;
  rule.empty = 0;
  if (!AskInt(in_, out_, kCoverage, &a.coverage, err)) return false;
  if (a.coverage != 1) return true;
  // A background too large for the raster in the chosen unit is asked again.
  return Ask(in_, out_, kBackground, [&] {
    AnswerReader::Got got = in_.ReadDouble(&a.background_m);
    if (got != AnswerReader::Got::kValue) return got;
    int64_t scaled = 0;
    if (!ScaleAltitude(a.background_m, rule.coef, &scaled) || !FitsInt32(scaled)) {
      in_.DiscardLine();
      return AnswerReader::Got::kNotNumber;
    }
    a.background = static_cast<int32_t>(scaled);
    rule.empty = a.background;
    return got;
  }, err);
}

bool RunConversion(RunRecord& r, int threads, std::istream& in, std::ostream& out, int wrong_limit,
                   std::string* err) {
  AnswerReader answers(in, &out, wrong_limit);
  Dialogue dialogue(answers, out, r);
  bool ok = dialogue.Opening(err) && ConvertRecord(r, threads, dialogue, err);
  out.flush();
  if (!ok) DiscardOutputs(r.results, err);
  return ok;
}

}  // namespace qrs
