#include "outputs/declared_nodata.h"

namespace qrs {

bool DeclaredNodata(const Conversion& c, int32_t* value) {
  if (c.request.has_nodata) {
    *value = c.request.nodata;
    return true;
  }
  if (c.archivo_completo == 1) {
    *value = c.alti_fondo;
    return true;
  }
  return false;
}

}  // namespace qrs
