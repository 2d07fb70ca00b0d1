/*
 * Builds a VRT over the converted tiles and, with --preview, its picture and world file. Each
 * output is created and filled before it is published. `ok` and `why` carry a failure down the
 * function: later steps are skipped, and one place discards the outputs and prints the reason.
 */
#include "front_ends/mosaic.h"

#include "base/text_format.h"
#include "base/units.h"
#include "front_ends/progress_bar.h"
#include "outputs/gis.h"
#include "outputs/result_names.h"
#include "platform/platform.h"

namespace qrs {

bool WriteMosaic(const Options& o, const std::vector<std::string>& tiles, std::ostream& errs) {
  if (tiles.empty()) {
    errs << "rastersmith: " << Shown(o.vrt) << ": no tile was converted\n";
    return false;
  }
  std::string why;
  OutputFile vrt;
  std::vector<std::string> left_out;
  // Altitudes at the unit's scale; counts have none (0).
  const double scale = o.cell_stat == Stat::kCount ? 0.0 : 1.0 / UnitCoef(o.escala);
  ProgressBar bar(errs, Shown(o.vrt));
  bool use_bar = !o.quiet && StderrIsTerminal();
  bool ok = vrt.Create(o.vrt, &why) && vrt.HandOver(&why);
  if (!ok) why = Shown(o.vrt) + ": cannot create the mosaic: " + why;
  // Testing `ok` first keeps BuildMosaic off a file that was not created, and keeps `why` as it
  // was.
  ok = ok && BuildMosaic(vrt, tiles, scale, use_bar ? &bar : nullptr, &left_out, &why);
  // With --preview, the mosaic's picture and its world file, put in place
  // before the VRT, which comes last.
  OutputFile png, pgw;
  const std::string png_name = MosaicPictureName(o.vrt), pgw_name = MosaicWorldName(o.vrt);
  if (ok && o.preview) {
    ok = png.Create(png_name, &why) && png.HandOver(&why) && pgw.Create(pgw_name, &why);
    if (!ok) why = Shown(png_name) + ": cannot create the mosaic's picture: " + why;
    // The picture is made from the VRT under its temporary name, as that is not published yet.
    ok = ok && WriteMosaicPicture(vrt.temp_name(), png, png_name, pgw, pgw_name, use_bar ? &bar : nullptr, &why);
    if (ok && (!png.Publish(&why) || !pgw.Publish(&why))) {
      ok = false;
      why = Shown(png_name) + ": cannot put the mosaic's picture in place: " + why;
    }
  }
  if (use_bar) bar.End();
  if (ok && (!vrt.Publish(&why) || !SyncFolderOf(o.vrt, &why))) {
    ok = false;
    why = Shown(o.vrt) + ": cannot put the mosaic in place: " + why;
  }
  if (!ok) {
    // Discard is called on all three at whatever stage the run failed, so it also meets outputs
    // never created. Its messages go to a string of their own, so that `why` still names the
    // cause.
    std::string discard;
    png.Discard(&discard);
    pgw.Discard(&discard);
    vrt.Discard(&discard);
    errs << "rastersmith: " << ShownMessage(why) << "\n";
    return false;
  }
  for (const std::string& l : left_out) errs << "rastersmith: left out of the mosaic: " << ShownMessage(l) << "\n";
  const size_t placed = tiles.size() - left_out.size();
  if (!o.quiet)
    errs << "rastersmith: " << Shown(o.vrt) << ": a mosaic of " << placed << " tile" << (placed == 1 ? "" : "s")
         << "\n";
  // A mosaic that lacks some tiles stays in place, yet the result is false: with 2 of 5 left out,
  // the message says 3 tiles and the caller gets false.
  return left_out.empty();
}

}  // namespace qrs
