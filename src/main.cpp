// rastersmith: converts a lidar point file (X Y Z text) into a raster
// elevation model and its descriptor, through a console dialogue.
#include <iostream>
#include <string>
#include <thread>

#include "conversion.h"
#include "platform.h"
#include "treatment.h"

int main() {
  qrs::InitProcess();
  qrs::Conversion c;
  unsigned cores = std::thread::hardware_concurrency();
  int threads = cores == 0 ? 1 : static_cast<int>(cores);

  std::string err;
  if (!qrs::RunConversion(c, threads, std::cin, std::cout, &err)) {
    if (!err.empty()) std::cerr << "\n" << err << "\n";
    return 1;
  }
  return 0;
}
