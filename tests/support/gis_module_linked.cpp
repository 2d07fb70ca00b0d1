// The unit tests' GDAL module: its code is linked into the test program, so
// that a test can read GDAL's files back in the same process. This
// LoadGisModule, linked ahead of rastersmith_core, stands for the
// program's, which loads the module from beside the program; it counts its
// calls, so that a test can tell that the module is loaded once.
#include <atomic>

#include "outputs/gis_module.h"
#include "support/gis_module_linked.h"

namespace qrs {

namespace {
std::atomic<int> loads{0};
}  // namespace

int GisModuleLoads() { return loads.load(); }

const GisModule* LoadGisModule(std::string* path, std::string*) {
  ++loads;
  *path = "the GDAL module linked into the tests";
  return rastersmith_gis_module();
}

}  // namespace qrs
