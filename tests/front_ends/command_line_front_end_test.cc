#include "front_ends/command_line_front_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "base/units.h"
#include "outputs/declared_nodata.h"

namespace qrs {
namespace {

// The command line's answers to the three questions, as the conversion asks
// them after its first pass over records from 571.74 m to 791.88 m.
struct Asked {
  bool ok = false;
  std::string err;
  RunRecord r;
};

void Ask(const Options& o, Asked* a) {
  std::ostringstream out, errs;
  CommandLineFrontEnd fe(o, a->r, out, errs, "t.xyz", 0, false);
  Extent extent;
  extent.Zmin = 571.74, extent.Zmax = 791.88;
  GridRule& rule = a->r.rule;
  a->ok = fe.AskUnit(rule, &a->err);
  rule.coef = UnitCoef(rule.unit);  // as the conversion takes it
  a->ok = a->ok && fe.AskPixelSize(&a->err) && fe.AskCoverage(extent, rule, &a->err);
}

// The value of the cells no record reaches and the NODATA every file
// declares come from the same answer.
TEST(CommandLineFrontEnd, EmptyCellsHoldTheNodataTheFilesDeclare) {
  struct Row {
    const char* what;
    std::optional<double> background, nodata;
    int32_t empty;     // the cells no record reaches
    int32_t coverage;  // as the descriptor states it
    bool declared;     // a NODATA value is declared
  };
  const Row rows[] = {
      {"neither", std::nullopt, std::nullopt, 0, 0, false},
      {"--background -10", -10.0, std::nullopt, -1000, 1, true},
      {"--nodata -9999", std::nullopt, -9999.0, -999900, 1, true},  // its cells are a background
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Options o;
    o.escala = 2;
    o.background = row.background;
    o.nodata = row.nodata;
    Asked a;
    Ask(o, &a);
    ASSERT_TRUE(a.ok) << a.err;
    EXPECT_EQ(a.r.rule.unit, 2);
    EXPECT_EQ(a.r.rule.empty, row.empty);
    EXPECT_EQ(a.r.answers.coverage, row.coverage);
    int32_t nodata = 7;
    EXPECT_EQ(DeclaredNodata(a.r.results.request, a.r.answers, &nodata), row.declared);
    if (row.declared) {
      EXPECT_EQ(nodata, row.empty);
    }
  }
}

// The pixel size is recorded as it was written: with a decimal point as a
// decimal, without as a whole number.
TEST(CommandLineFrontEnd, ThePixelSizeIsRecordedAsWritten) {
  const auto asked = [](const std::string& pixel_size, Asked* a) {
    Options o;
    o.pixel_size = pixel_size;
    Ask(o, a);
  };
  Asked decimal;
  asked("2.5", &decimal);
  ASSERT_TRUE(decimal.ok) << decimal.err;
  EXPECT_EQ(decimal.r.answers.pixel_kind, 1);
  EXPECT_EQ(decimal.r.answers.decimal_pixel_size, 2.5);
  Asked whole;
  asked("7", &whole);
  ASSERT_TRUE(whole.ok) << whole.err;
  EXPECT_EQ(whole.r.answers.pixel_kind, 0);
  EXPECT_EQ(whole.r.answers.pixel_size, 7);
}

// A --nodata within the altitudes of the records is refused, naming the
// point file.
TEST(CommandLineFrontEnd, ANodataWithinTheAltitudesIsRefused) {
  Options o;
  o.nodata = 600.0;
  Asked a;
  a.r.nomim1 = "t.xyz";
  Ask(o, &a);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.err,
            "t.xyz: --nodata 600.000000 lies within the altitudes of the records (571.740000 to 791.880000 m), so a "
            "cell holding it could not be told from an empty one; choose a value outside them");
}

}  // namespace
}  // namespace qrs
