// The words of a module of the program that is nowhere to be found.
#include "platform/os_interface.h"

namespace qrs::platform {

std::string NoModuleAt(const std::string& reason, const std::vector<std::string>& files) {
  std::string text = reason;
  for (size_t k = 1; k < files.size(); ++k) text += (k == 1 ? " (nor at " : ", nor at ") + files[k];
  return files.size() > 1 ? text + ")" : text;
}

}  // namespace qrs::platform
