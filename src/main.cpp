// rastersmith: converts a lidar point file (X Y Z text) into a raster
// elevation model, its descriptor and an EHdr header, through a console
// dialogue.
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "conversion.h"
#include "output.h"
#include "platform.h"
#include "text_format.h"
#include "treatment.h"

namespace {

int RunDialogue() {
  qrs::Conversion c;
  std::string err;
  try {
    if (qrs::RunConversion(c, qrs::UsableCores(), std::cin, std::cout, &err)) return 0;
  } catch (const std::bad_alloc&) {
    err = "out of memory";
    qrs::DiscardOutputs(c, &err);
  } catch (const std::exception& e) {
    err = std::string("internal error: ") + e.what();
    qrs::DiscardOutputs(c, &err);
  }
  std::cout.flush();
  std::cerr << "\n" << err << "\n";
  return 1;
}

}  // namespace

int main() {
  qrs::InitProcess();
  int status = RunDialogue();
  if (qrs::IoFaultArmed()) std::cerr << "I/O calls: " << qrs::IoCallCount() << "\n";
  return status;
}
