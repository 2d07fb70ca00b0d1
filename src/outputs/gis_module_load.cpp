// Where the GDAL module is looked for, from the program's own folder:
// beside the program, as in its build folder (and a Windows install), then
// where the install puts it on other systems (RASTERSMITH_GDAL_MODULE_DIR,
// from the program's folder: ../lib/rastersmith). The unit tests link the
// module's code instead and give their own LoadGisModule.
#include <string>
#include <vector>

#include "outputs/gis_module.h"
#include "platform/program_module.h"

namespace qrs {

const GisModule* LoadGisModule(std::string* path, std::string* err) {
  std::vector<std::string> places{RASTERSMITH_GDAL_MODULE_FILE};
  if (*RASTERSMITH_GDAL_MODULE_DIR != '\0')
    places.push_back(std::string(RASTERSMITH_GDAL_MODULE_DIR) + "/" + RASTERSMITH_GDAL_MODULE_FILE);
  void* entry = LoadProgramModule(places, kGisModuleEntry, path, err);
  if (entry == nullptr) return nullptr;
  // The entry point's own type: a function of no argument giving the table.
  auto module = reinterpret_cast<decltype(&rastersmith_gis_module)>(entry);
  return module();
}

}  // namespace qrs
