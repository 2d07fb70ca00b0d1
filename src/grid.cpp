/*
 * Builds the raster grid from the extent and counts already in the Conversion, then fills it from
 * a second reading of the points. AllocateGrid must come before InitialiseGrid and FillGrid, as
 * the cells have to exist before they are written. A step that can fail returns false with the
 * reason in *err.
 */
#include "grid.h"

#include <cstdint>
#include <limits>

#include "arrayutil.h"
#include "dialogue.h"
#include "numeric.h"
#include "point_reader.h"
#include "text_format.h"

namespace qrs {

namespace {

// Rounds up, so that even one byte shows as 1 MiB and not as 0.
std::string Mib(uint64_t bytes) { return FormatD(static_cast<int64_t>((bytes + (1u << 20) - 1) >> 20)) + " MiB"; }

}  // namespace

bool CheckAltitudeRange(const Conversion& c, std::string* err) {
  // The two extremes are enough: scaling by one factor keeps every other altitude between them.
  for (double z : {c.Zmin, c.Zmax}) {
    int64_t scaled = 0;
    if (!ScaleAltitude(z, c.coef, &scaled) || !FitsInt32(scaled)) {
      *err = c.nomim1 + ": the altitude " + FormatLf(z) + " m does not fit in a 32-bit raster value in " +
             UnitName(c.escala);
      return false;
    }
  }
  return true;
}

bool AllocateGrid(Conversion& c, std::string* err) {
  const std::string asked = "a grid of " + FormatD(c.nb_lig) + " lines and " + FormatD(c.nb_col) + " columns";
  constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max() - 1;  // bounds need one more
  if (c.nb_lig < 1 || c.nb_col < 1 || c.nb_lig > kMaxCount || c.nb_col > kMaxCount) {
    *err = c.nomim1 + ": " + asked + " is beyond what the raster can hold";
    return false;
  }
  // Cells, row handles and the two bound vectors.
  uint64_t lig = static_cast<uint64_t>(c.nb_lig), col = static_cast<uint64_t>(c.nb_col);
  // Dividing the limit tests the product without computing it, since 4 * lig * col could wrap
  // around. The check above guarantees that col is not 0 here.
  if (lig > std::numeric_limits<uint64_t>::max() / 4 / col ||
      4 * lig * col > static_cast<uint64_t>(std::numeric_limits<size_t>::max() / 2)) {
    *err = c.nomim1 + ": " + asked + " is beyond what this machine can address";
    return false;
  }
  // With 8-byte pointers, 1000 lines by 1000 columns take 4000000 + 8000 + 16016 bytes, shown as 4
  // MiB.
  uint64_t bytes = 4 * lig * col + sizeof(int32_t*) * lig + sizeof(double) * (lig + col + 2);
  uint64_t available = AvailableMemoryBytes();
  // An available figure of 0 skips this test and leaves the verdict to the allocation itself.
  if (available != 0 && bytes > available) {
    *err = c.nomim1 + ": " + asked + " needs " + Mib(bytes) + " of memory, and " + Mib(available) +
           " are available";
    return false;
  }
  // The columns go first here, although itab is indexed by line and then column.
  c.itab = imatrice(static_cast<int32_t>(c.nb_col), static_cast<int32_t>(c.nb_lig));
  if (c.itab == nullptr) {
    *err = c.nomim1 + ": " + asked + " needs " + Mib(bytes) + " of memory, which could not be had";
    return false;
  }
  return true;
}

void InitialiseGrid(Conversion& c) {
  // The grid comes zero-filled: only a background other than 0 is written.
  if (c.archivo_completo != 1 || c.alti_fondo == 0) return;
  int32_t v = c.alti_fondo;
  for (int64_t i = 0; i < c.nb_lig; ++i)
    for (int64_t j = 0; j < c.nb_col; ++j) c.itab[i][j] = v;
}

bool LayOutBounds(Conversion& c, std::ostream& out, std::string* err) {
  c.dj_min = dvecteur(static_cast<int32_t>(c.nb_col + 1));
  c.di_max = dvecteur(static_cast<int32_t>(c.nb_lig + 1));
  if (c.dj_min == nullptr || c.di_max == nullptr) {
    *err = c.nomim1 + ": no memory for the cell bounds of the grid";
    return false;
  }
  double debX_min = SubToDouble(c.Xmin, 2.5);
  double debY_max = AddToDouble(c.Ymax, 2.5);
  out << "\n\tUpper left corner\n\t\tX_min = " << FormatLf(debX_min) << " Y_max = " << FormatLf(debY_max) << " ";
  // One bound more than there are lines, so that line i lies between di_max[i] and di_max[i + 1]:
  // a Ymax of 100 gives 102.5, then 97.5. Columns work the same way, going up from the west.
  for (int64_t i = 0; i <= c.nb_lig; ++i) {
    c.di_max[i] = debY_max;
    debY_max = SubToDouble(debY_max, 5.0);
  }
  for (int64_t j = 0; j <= c.nb_col; ++j) {
    c.dj_min[j] = debX_min;
    debX_min = AddToDouble(debX_min, 5.0);
  }
  return true;
}

bool FillGrid(Conversion& c, std::ostream& out, std::string* err) {
  out << "\n\n\tTotal number of records : " << c.ico << " \n\n\tNew lecture\n\n";
  // The first count is saved before ico is reset, because PlaceRecords needs it as the expected
  // total.
  int64_t expected = c.ico;
  c.ico = 0;
  if (!PlaceRecords(c, expected, out, err)) return false;
  if (c.not_placed != 0) out << "\n\n\tRecords not placed in any cell : " << c.not_placed << " \n";
  return true;
}

}  // namespace qrs
