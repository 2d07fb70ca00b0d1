/*
 * Runs the steps of a conversion in a fixed order over one shared Conversion, and the first step
 * to return false ends the chain. RunConversion then releases the grid and the bounds whatever the
 * outcome.
 */
#include "treatment.h"

#include "arrayutil.h"
#include "dialogue.h"
#include "grid.h"
#include "output.h"
#include "survey.h"

namespace qrs {

bool Treatment(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err) {
  if (!Survey(c, out, err)) return false;  // first pass and its report
  if (!UnitMenu(c, in, out, err) || !CheckAltitudeRange(c, err)) return false;
  if (!AllocateGrid(c, err)) return false;
  if (!PixelSizeMenu(c, in, out, err) || !CoverageMenu(c, in, out, err)) return false;
  InitialiseGrid(c);
  if (!LayOutBounds(c, out, err)) return false;
  if (!FillGrid(c, out, err)) return false;  // second pass
  return WriteOutputs(c, err);
}

bool RunConversion(Conversion& c, std::istream& in, std::ostream& out, std::string* err) {
  AnswerReader answers(in, &out);
  bool ok = Opening(c, answers, out, err) && Treatment(c, answers, out, err);
  out.flush();
  frimatrice(c.itab, static_cast<int32_t>(c.nb_lig));
  frdvecteur(c.di_max);
  frdvecteur(c.dj_min);
  // Leaves no dangling pointers in c, which outlives this call.
  c.itab = nullptr;
  c.di_max = c.dj_min = nullptr;
  if (!ok) {
    // Kept apart from *err, so that a failed removal does not replace the first reason.
    std::string ignored;
    c.f2.Discard(&ignored);
    c.f2d.Discard(&ignored);
    c.f2h.Discard(&ignored);
  }
  return ok;
}

}  // namespace qrs
