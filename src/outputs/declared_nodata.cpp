/*
 * Settles which NODATA value applies: a requested one wins even at coverage 1, and false leaves
 * *value untouched.
 */
#include "outputs/declared_nodata.h"

namespace qrs {

bool DeclaredNodata(const OutputRequest& request, const DescriptorAnswers& answers, int32_t* value) {
  if (request.has_nodata) {
    *value = request.nodata;
    return true;
  }
  if (answers.coverage == 1) {
    *value = answers.background;
    return true;
  }
  return false;
}

}  // namespace qrs
