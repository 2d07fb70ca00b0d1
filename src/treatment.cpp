#include "treatment.h"

#include "dialogue.h"
#include "grid.h"
#include "output.h"
#include "survey.h"

namespace qrs {

bool Treatment(Conversion& c, AnswerReader& in, std::ostream& out, std::string* err) {
  return Survey(c, out, err) &&           // first pass and its report
         UnitMenu(c, in, out, err) &&     //
         CheckAltitudeRange(c, err) &&    //
         AllocateGrid(c, err) &&          //
         PixelSizeMenu(c, in, out, err) &&  //
         CoverageMenu(c, in, out, err) &&   //
         (InitialiseGrid(c), true) &&       //
         LayOutBounds(c, out, err) &&       //
         FillGrid(c, out, err) &&           // second pass
         WriteOutputs(c, err);
}

bool RunConversion(Conversion& c, std::istream& in, std::ostream& out, std::string* err) {
  AnswerReader answers(in, &out);
  bool ok = Opening(c, answers, out, err) && Treatment(c, answers, out, err);
  out.flush();
  if (!ok) {
    c.f2.Discard();
    c.f2d.Discard();
    c.f2h.Discard();
  }
  return ok;
}

}  // namespace qrs
