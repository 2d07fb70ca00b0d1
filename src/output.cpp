/*
 * Names, creates, writes and publishes the three result files of a conversion. The Conversion
 * passed to each call holds the shared state: the names, the output files and the lock.
 * SetResultNames comes first, since the other steps read its names, then CreateOutputs, then
 * WriteOutputs, which finishes all the files before it publishes one. A false return from either
 * leaves the lock and the temporary files as they are, for DiscardOutputs to clear.
 */
#include "output.h"

#include <algorithm>
#include <vector>

#include "byte_order.h"
#include "geometry.h"
#include "numeric.h"
#include "text_format.h"

namespace qrs {

namespace {

// The raster goes out in blocks of whole lines of about this size.
constexpr size_t kRasterBlockBytes = size_t{8} << 20;

// Packs whole lines into one reused buffer, so memory stays bounded however many lines the grid
// has. The grid needs at least one column, because the line size is a divisor.
bool WriteRaster(Conversion& c, std::string* err) {
  std::string why;
  const Grid& g = c.grid;
  const size_t line_bytes = static_cast<size_t>(g.nb_col) * 4;
  // With 1000 columns a line is 4000 bytes, so 8388608 / 4000 gives 2097 lines a block. The floor
  // of 1 lets a line longer than a block still go out whole.
  const size_t lines_a_block = std::max<size_t>(1, kRasterBlockBytes / line_bytes);
  std::vector<char> block(line_bytes * std::min<size_t>(lines_a_block, static_cast<size_t>(g.nb_lig)));
  for (int64_t i = 0; i < g.nb_lig;) {
    size_t filled = 0;
    // Only this loop advances i: 5000 lines at 2097 a block go out as 2097, 2097 and 806, which is
    // why the write takes `filled` and not the buffer's size.
    for (size_t k = 0; k < lines_a_block && i < g.nb_lig; ++k, ++i) {
      const int32_t* row = g.itab[i];
      char* out = block.data() + filled;
      for (int64_t j = 0; j < g.nb_col; ++j) StoreLE32(out + static_cast<size_t>(j) * 4, row[j]);
      filled += line_bytes;
    }
    if (!c.f2.Write(block.data(), filled, &why)) {
      *err = Shown(c.nomim2) + ": cannot write the raster file: " + why;
      return false;
    }
  }
  if (!c.f2.Finish(&why)) {
    *err = Shown(c.nomim2) + ": cannot write the raster file: " + why;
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

void SetResultNames(Conversion& c, const std::string& base) {
  c.nomres = base;
  c.nomim2 = base + "_lidar_m4.raw";
  c.nomdescr2 = base + "_lidar_m4.txt";
  c.nomhdr2 = base + "_lidar_m4.hdr";
}

bool CreateOutputs(Conversion& c, std::string* err) {
  std::string why;
  const struct {
    OutputFile& file;
    const std::string& name;
    const char* what;
  } outputs[] = {{c.f2, c.nomim2, "raster"}, {c.f2d, c.nomdescr2, "descriptor"}, {c.f2h, c.nomhdr2, "header"}};
  for (const auto& o : outputs) {
    // The first failure returns at once and leaves the files already made in place.
    if (!o.file.Create(NativeName(c, o.name), &why)) {
      *err = Shown(o.name) + ": cannot create the " + o.what + " file: " + why;
      return false;
    }
  }
  // Taken once this run's own files are made, so that what cannot be created
  // is said first; until it is held nothing but those files is touched.
  // The lock file is named after the result: .O_lidar_m4.lock.
  const std::string result = c.nomres + "_lidar_m4";
  if (!c.lock.Acquire(NativeName(c, result), &why)) {
    *err = Shown(result) + ": " + Shown(why);
    return false;
  }
  return true;
}

namespace {

// The outer edges of the grid: the dialogue's from the extent, evaluated
// with a 64-bit significand; a lattice grid's from its lattice.
struct Edges {
  // EdgesOf fills these by position, so a change of order here must be made in both of its return
  // lists.
  double west, south, east, north;
};

Edges EdgesOf(const Conversion& c) {
  if (c.binning.lattice) {
    const LatticeGrid& g = c.binning.grid;
    return {g.West(), g.South(), g.East(), g.North()};
  }
  // Half a cell comes off each minimum and is added to each maximum, so the edges enclose the
  // border cells entirely.
  return {SubToDouble(c.Xmin, kHalfCell), SubToDouble(c.Ymin, kHalfCell), AddToDouble(c.Xmax, kHalfCell),
          AddToDouble(c.Ymax, kHalfCell)};
}

}  // namespace

std::string DescriptorText(const Conversion& c) {
  Edges edges = EdgesOf(c);
  std::string t;
  t += FormatD(c.nb_lig) + "\n" + FormatD(c.nb_col) + "\n" + "4\n" + Scaled(c.Zmin, c.coef) + "\n" +
       Scaled(c.Zmax, c.coef) + "\n";
  // With any other flag this line is left out and the text after it moves up, so only the first
  // five lines have a fixed place.
  if (c.flag == 0) t += FormatD(c.pix_size) + "\n";
  if (c.flag == 1) t += FormatLf(c.dpix_size) + "\n";
  if (c.archivo_completo == 0) t += "\n\n\tThe file covers the entire area under study ";
  if (c.archivo_completo == 1) {
    t += "\n\n\tThe file does not cover the entire area under study ";
    t += "\n\t\tAltitude attributed to the neutral background : " + FormatLf(c.dalti_fondo) + " meters";
  }
  t += "\n\n\tUTM Coordinates :";
  t += "\n\t\tX min : " + FormatLf(edges.west) + " Y min : " + FormatLf(edges.south) + " ";
  t += "\n\t\tX max : " + FormatLf(edges.east) + " Y max : " + FormatLf(edges.north) + " ";
  t += "\n\n\t\t\t\t\t\t\t\tQUILLMARK_RASTERSMITH_CONSOLE";
  return t;
}

std::string HeaderText(const Conversion& c) {
  std::string t = "BYTEORDER I\nLAYOUT BIL\n";
  t += "NROWS " + FormatD(c.nb_lig) + "\nNCOLS " + FormatD(c.nb_col) + "\n";
  t += "NBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n";
  // The centre of the upper-left cell.
  if (c.binning.lattice) {
    const LatticeGrid& g = c.binning.grid;
    std::string size = FormatShortest(g.lattice.size);
    // With origin_x 1000, a size of 2 and col0 3, this gives 1006. Row offsets are added too, so
    // row0 counts northward from the origin.
    t += "ULXMAP " + FormatLf(g.lattice.origin_x + static_cast<double>(g.col0) * g.lattice.size) + "\n";
    t += "ULYMAP " + FormatLf(g.lattice.origin_y + static_cast<double>(g.row0) * g.lattice.size) + "\n";
    t += "XDIM " + size + "\nYDIM " + size + "\n";
  } else {
    Corner corner = UpperLeftCorner(c.Xmin, c.Ymax);
    t += "ULXMAP " + FormatLf(AddToDouble(corner.x_min, kHalfCell)) + "\n";
    t += "ULYMAP " + FormatLf(SubToDouble(corner.y_max, kHalfCell)) + "\n";
    t += "XDIM 5\nYDIM 5\n";
  }
  if (c.archivo_completo == 1) t += "NODATA " + FormatD(c.alti_fondo) + "\n";
  return t;
}

bool WriteOutputs(Conversion& c, std::string* err) {
  if (!WriteRaster(c, err)) return false;
  std::string text = WithCrLf(DescriptorText(c));
  std::string why;
  // Finish runs only if Write succeeded, so `why` tells of the step that failed.
  if (!c.f2d.Write(text.data(), text.size(), &why) || !c.f2d.Finish(&why)) {
    *err = Shown(c.nomdescr2) + ": cannot write the descriptor file: " + why;
    return false;
  }
  std::string header = HeaderText(c);
  if (!c.f2h.Write(header.data(), header.size(), &why) || !c.f2h.Finish(&why)) {
    *err = Shown(c.nomhdr2) + ": cannot write the header file: " + why;
    return false;
  }
  // All three are on the disk before any takes its final name, the header
  // last: it tells a complete set.
  const struct {
    OutputFile& file;
    const std::string& name;
  } outputs[] = {{c.f2, c.nomim2}, {c.f2d, c.nomdescr2}, {c.f2h, c.nomhdr2}};
  for (const auto& o : outputs) {
    // A failure here can leave the raster under its final name without the header, which marks the
    // set as incomplete.
    if (!o.file.Publish(&why)) {
      *err = Shown(o.name) + ": cannot put the file in place: " + why;
      return false;
    }
  }
  // One call serves all three files, whose names differ only in their endings and so share a
  // folder.
  if (!SyncFolderOf(NativeName(c, c.nomim2), &why)) {
    *err = Shown(c.nomim2) + ": cannot put the folder's entries on the disk (the new files stand under their " +
           "names, but a power cut could undo that): " + why;
    return false;
  }
  c.lock.Release();
  return true;
}

void DiscardOutputs(Conversion& c, std::string* err) {
  // A failed removal does not stop the loop, and its message is appended so that the error already
  // in *err survives.
  for (OutputFile* f : {&c.f2, &c.f2d, &c.f2h}) {
    std::string why;
    if (!f->Discard(&why)) err->append("\n").append(Shown(why));
  }
  c.lock.Release();
}

}  // namespace qrs
