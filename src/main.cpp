// rastersmith: converts a lidar point file (X Y Z text) into a raster
// elevation model and its descriptor, through a console dialogue.
#include <iostream>
#include <string>

#include "conversion.h"
#include "platform.h"
#include "treatment.h"

namespace {

int Run() {
  qrs::Conversion c;
  c.threads = qrs::UsableCores();
  std::string err;
  if (!qrs::RunConversion(c, std::cin, std::cout, &err)) {
    if (!err.empty()) std::cerr << "\n" << err << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main() {
  qrs::InitProcess();
  int status = Run();
  if (qrs::IoFaultArmed()) std::cerr << "I/O calls: " << qrs::IoCallCount() << "\n";
  return status;
}
