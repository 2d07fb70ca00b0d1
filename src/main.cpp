// rastersmith: converts a lidar point file (X Y Z text) into a raster
// elevation model, its descriptor and an EHdr header, through a console
// dialogue, or through its command line.
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "base/text_format.h"
#include "front_ends/answer_reader.h"
#include "front_ends/command_line.h"
#include "front_ends/dialogue.h"
#include "front_ends/run_record.h"
#include "outputs/result_files.h"
#include "platform/platform.h"

namespace {

int RunDialogue() {
  qrs::RunRecord r;
  std::string err;
  try {
    // A terminal is asked again and again, as the dialogue always has; a
    // pipe or a file not past kMaxWrongAnswers wrong answers in a row.
    const int wrong_limit = qrs::StdinIsConsole() ? 0 : qrs::kMaxWrongAnswers;
    if (qrs::RunConversion(r, qrs::UsableCores(), std::cin, std::cout, wrong_limit, &err)) return 0;
  } catch (const std::bad_alloc&) {
    err = "out of memory";
    qrs::DiscardOutputs(r.results, &err);
  } catch (const std::exception& e) {
    err = std::string("internal error: ") + e.what();
    qrs::DiscardOutputs(r.results, &err);
  }
  std::cout.flush();
  std::cerr << "\n" << qrs::ShownMessage(err) << "\n";
  return 1;
}

int Run(int argc, char** argv) {
  if (argc <= 1) return RunDialogue();
  try {
    return qrs::RunCommandLine(argc, argv, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "rastersmith: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "rastersmith: internal error: " << qrs::ShownMessage(e.what()) << "\n";
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qrs::InitProcess();
  int status = Run(argc, argv);
  if (qrs::IoFaultArmed()) std::cerr << "I/O calls: " << qrs::IoCallCount() << "\n";
  return status;
}
