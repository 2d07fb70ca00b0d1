// The GDAL module of the unit tests (gis_module_linked.cpp).
#pragma once

namespace qrs {

// How many times the module has been loaded in this process.
int GisModuleLoads();

}  // namespace qrs
