#include "output.h"

#include <vector>

#include "byte_order.h"
#include "numeric.h"
#include "text_format.h"

namespace qrs {

namespace {

bool WriteRaster(Conversion& c, std::string* err) {
  std::string why;
  std::vector<char> line(static_cast<size_t>(c.nb_col) * 4);
  for (int64_t i = 0; i < c.nb_lig; ++i) {
    const int32_t* row = c.itab[i];
    for (int64_t j = 0; j < c.nb_col; ++j) StoreLE32(&line[static_cast<size_t>(j) * 4], row[j]);
    if (!c.f2.Write(line.data(), line.size(), &why)) {
      *err = c.nomim2 + ": cannot write the raster file: " + why;
      return false;
    }
  }
  if (!c.f2.Finish(&why)) {
    *err = c.nomim2 + ": cannot write the raster file: " + why;
    return false;
  }
  return true;
}

std::string Scaled(double z, double coef) {
  int64_t v = 0;
  ScaleAltitude(z, coef, &v);  // the range was checked after the unit menu
  return FormatD(v);
}

}  // namespace

std::string DescriptorText(const Conversion& c) {
  std::string t;
  t += FormatD(c.nb_lig) + "\n" + FormatD(c.nb_col) + "\n" + "4\n" + Scaled(c.Zmin, c.coef) + "\n" +
       Scaled(c.Zmax, c.coef) + "\n";
  if (c.flag == 0) t += FormatD(c.pix_size) + "\n";
  if (c.flag == 1) t += FormatLf(c.dpix_size) + "\n";
  if (c.archivo_completo == 0) t += "\n\n\tThe file covers the entire area under study ";
  if (c.archivo_completo == 1) {
    t += "\n\n\tThe file does not cover the entire area under study ";
    t += "\n\t\tAltitude attributed to the neutral background : " + FormatLf(c.dalti_fondo) + " meters";
  }
  t += "\n\n\tUTM Coordinates :";
  t += "\n\t\tX min : " + FormatLf(SubToDouble(c.Xmin, 2.5)) + " Y min : " + FormatLf(SubToDouble(c.Ymin, 2.5)) + " ";
  t += "\n\t\tX max : " + FormatLf(AddToDouble(c.Xmax, 2.5)) + " Y max : " + FormatLf(AddToDouble(c.Ymax, 2.5)) + " ";
  t += "\n\n\t\t\t\t\t\t\t\tQUILLMARK_RASTERSMITH_CONSOLE";
  return t;
}

std::string HeaderText(const Conversion& c) {
  std::string t = "BYTEORDER I\nLAYOUT BIL\n";
  t += "NROWS " + FormatD(c.nb_lig) + "\nNCOLS " + FormatD(c.nb_col) + "\n";
  t += "NBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n";
  // The centre of the upper-left cell.
  t += "ULXMAP " + FormatLf(AddToDouble(SubToDouble(c.Xmin, 2.5), 2.5)) + "\n";
  t += "ULYMAP " + FormatLf(SubToDouble(AddToDouble(c.Ymax, 2.5), 2.5)) + "\n";
  t += "XDIM 5\nYDIM 5\n";
  if (c.archivo_completo == 1) t += "NODATA " + FormatD(c.alti_fondo) + "\n";
  return t;
}

bool WriteOutputs(Conversion& c, std::string* err) {
  if (!WriteRaster(c, err)) return false;
  std::string text = WithCrLf(DescriptorText(c));
  std::string why;
  if (!c.f2d.Write(text.data(), text.size(), &why) || !c.f2d.Finish(&why)) {
    *err = c.nomdescr2 + ": cannot write the descriptor file: " + why;
    return false;
  }
  std::string header = HeaderText(c);
  if (!c.f2h.Write(header.data(), header.size(), &why) || !c.f2h.Finish(&why)) {
    *err = c.nomhdr2 + ": cannot write the header file: " + why;
    return false;
  }
  // All three are complete before any of them takes its final name.
  for (OutputFile* f : {&c.f2, &c.f2d, &c.f2h}) {
    if (!f->Publish(&why)) {
      *err = f->final_name() + ": cannot put the file in place: " + why;
      return false;
    }
  }
  return true;
}

}  // namespace qrs
