/*
 * Turns the extent found by the first pass into a grid size, lines from the Y range and columns
 * from the X range, and reports both.
 */
#include "survey.h"

#include "numeric.h"
#include "point_reader.h"
#include "text_format.h"

namespace qrs {

bool Survey(Conversion& c, std::ostream& out, std::string* err) {
  c.ico = 0;
  out << "\n";
  if (!SurveyExtent(c, out, err)) return false;
  // An extent that GridCount refuses stops here, before the report is printed, though c already
  // holds the extent.
  if (!GridCount(c.Ymin, c.Ymax, &c.nb_lig) || !GridCount(c.Xmin, c.Xmax, &c.nb_col)) {
    *err = c.nomim1 + ": the extent of the records (X " + FormatLf(c.Xmin) + " to " + FormatLf(c.Xmax) + ", Y " +
           FormatLf(c.Ymin) + " to " + FormatLf(c.Ymax) + ") is too large for any grid";
    return false;
  }
  out << "\n\n\tUTM Coordinates : ";
  out << "\n\t\tXmin " << FormatLf(c.Xmin) << " Xmax " << FormatLf(c.Xmax) << "\n\t\tYmin " << FormatLf(c.Ymin)
      << " Ymax " << FormatLf(c.Ymax) << " ";
  out << "\n\n\tDynamic range of altitudes : ";
  out << "\n\t\tZmin " << FormatLf(c.Zmin) << " Zmax " << FormatLf(c.Zmax) << " ";
  out << "\n\n\tImage Size : ";
  out << "\n\t\tlines " << c.nb_lig << " columns " << c.nb_col << " ";
  return true;
}

}  // namespace qrs
