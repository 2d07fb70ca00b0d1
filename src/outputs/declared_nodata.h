// The NODATA value the result files declare.
#pragma once

#include <cstdint>

#include "engine/output_request.h"
#include "outputs/descriptor_answers.h"

namespace qrs {

// The NODATA value every file declares: --nodata's, else the background of
// a file that does not cover the whole area; false when there is none.
bool DeclaredNodata(const OutputRequest& request, const DescriptorAnswers& answers, int32_t* value);

}  // namespace qrs
