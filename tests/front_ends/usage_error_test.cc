/*
 * Checks the text shown for a wrong command line: the guess at the option that was meant, and the
 * message built around it. NearestOption returns an empty string when it has no guess, and
 * UsageErrorText then leaves out the question.
 */
#include "front_ends/usage_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrs {
namespace {

TEST(UsageError, NearestOptionWithinTwoEditsOrTheOnlyPrefix) {
  const std::vector<std::string> names = {"--unit", "--stat", "--out-dir", "--output", "-o", "--threads", "-j",
                                          "--format", "--fill"};
  const struct {
    const char* given;
    const char* nearest;
  } rows[] = {
      {"--unti", "--unit"},       // two letters swapped
      {"--unit=cm", "--unit"},    // a value after =
      {"--uint", "--unit"},
      {"--formt", "--format"},    // one left out
      {"--thread", "--threads"},
      {"--thr", "--threads"},     // the only one it starts
      {"--out", ""},              // two start so: no guess
      {"--zzzzzz", ""},
      {"-x", ""},
  };
  // --out begins both --out-dir and --output, so neither is offered, and -x gets no guess though
  // -o and -j are one letter away.
  for (const auto& row : rows) EXPECT_EQ(NearestOption(row.given, names), row.nearest) << row.given;
}

TEST(UsageError, NamesTheProgramEscapesAndGivesTheUsageLine) {
  EXPECT_EQ(UsageErrorText("--unti: no such option", "--unit"),
            "rastersmith: --unti: no such option; did you mean --unit?\nUsage: rastersmith [OPTIONS] FILE...\n"
            "Run with --help for more information.\n");
  // The escape byte and the pair c2 9b, a control character in UTF-8, can start a terminal
  // command, so they are shown as \x text.
  EXPECT_EQ(UsageErrorText("--unit: x\x1b[31m\xc2\x9b not in {m}", ""),
            "rastersmith: --unit: x\\x1b[31m\\xc2\\x9b not in {m}\nUsage: rastersmith [OPTIONS] FILE...\n"
            "Run with --help for more information.\n");
}

}  // namespace
}  // namespace qrs
