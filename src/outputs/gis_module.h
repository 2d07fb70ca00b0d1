// In a build with GDAL the GIS files are written by a module of their own,
// rastersmith_gdal (.so, .dll), which the program loads the first time a
// GIS file or a coordinate system is asked for: a conversion to the three
// raw files never loads GDAL and its hundred libraries. The module uses the
// program's own functions (OutputFile, Shown) from the executable, which
// exports them, so that there is one copy of their state (the files an
// interrupt removes); it has one entry point, which gives the table below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/output_request.h"
#include "outputs/gis_job.h"
#include "platform/output_file.h"

namespace qrs {

// The layout of GisModule. Its first member stays `version` in every form
// of the table, so that a module of another form is told and refused.
inline constexpr uint32_t kGisModuleVersion = 3;

// What the module does, as gis.h says (GdalBuilt and GdalDescription are
// the program's own), the run's files and grid given as a GisJob. No
// function throws: every failure is a value.
struct GisModule {
  uint32_t version;   // kGisModuleVersion
  const char* build;  // the program's build stamp (gis_build_stamp.h)
  bool (*check_srs)(const std::string& srs, std::string* err);
  bool (*write_gis_files)(const GisJob& job, std::string* err);
  bool (*fill_gaps)(const GisJob& job, std::string* err);
  bool (*build_mosaic)(OutputFile& vrt, const std::vector<std::string>& tiles, double scale,
                       StepProgress* progress, std::vector<std::string>* left_out, std::string* err);
  // The raster at `path`, its CRS compared with `srs` (as the user gave it).
  bool (*read_raster)(const std::string& path, const std::string& srs, GisRaster* out, std::string* err);
  bool (*srs_unit_note)(const std::string& srs, std::string* note, std::string* err);
  bool (*write_mosaic_picture)(const std::string& vrt, const GisFile& picture, const GisFile& world,
                               StepProgress* progress, std::string* err);
};

// The name of the module's entry point, below.
inline constexpr const char* kGisModuleEntry = "rastersmith_gis_module";

// The module's table, loaded from beside the program (its build folder) or
// from where it is installed; nullptr and *err when it cannot be loaded.
// *path names the module's file either way. Called once, by the first GIS
// call (gis_module.cpp).
const GisModule* LoadGisModule(std::string* path, std::string* err);

// True when `module`, loaded from `path`, is a table of this build's
// form; otherwise *err says what it is.
bool AcceptGisModule(const GisModule* module, const std::string& path, std::string* err);

}  // namespace qrs

// The module's entry point (gis_gdal.cpp), the one name it exports: its
// table, which lives as long as the module.
extern "C" const qrs::GisModule* rastersmith_gis_module();
