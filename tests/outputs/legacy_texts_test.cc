// The descriptor's and the EHdr header's texts, for the dialogue's grid and
// for a grid on a lattice, and the NODATA value they declare.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/converted_grid.h"
#include "engine/grid.h"
#include "engine/grid_rule.h"
#include "engine/output_request.h"
#include "outputs/declared_nodata.h"
#include "outputs/descriptor_answers.h"
#include "outputs/legacy_texts.h"

namespace qrs {
namespace {

// What the texts are made from: the grid, what it stands on, the answers
// and the command line's request.
struct Texts {
  GridRule rule;
  Extent extent;
  Grid grid;  // its size alone
  DescriptorAnswers answers;
  OutputRequest request;
  ConvertedGrid Made() { return {rule, extent, grid}; }
};

// The dialogue's grid of 3 lines and 4 columns over a file that does not
// cover the whole area: centimetres, background -10 m.
void DialogueGrid(Texts& c) {
  c.extent.Xmin = 500002.5, c.extent.Xmax = 500017.5;
  c.extent.Ymin = 4600002.5, c.extent.Ymax = 4600012.5;
  c.extent.Zmin = 100.257, c.extent.Zmax = -2.5;
  c.rule.coef = 100;
  c.grid.nb_lig = 3, c.grid.nb_col = 4;
  c.answers.pixel_kind = 0, c.answers.pixel_size = 5;
  c.answers.coverage = 1, c.answers.background_m = -10.0, c.answers.background = -1000;
}

TEST(LegacyTexts, TheDialoguesGrid) {
  Texts c;
  DialogueGrid(c);
  EXPECT_EQ(DescriptorText(c.Made(), c.answers),
            "3\n4\n4\n10025\n-250\n5\n"
            "\n\n\tThe file does not cover the entire area under study "
            "\n\t\tAltitude attributed to the neutral background : -10.000000 meters"
            "\n\n\tUTM Coordinates :"
            "\n\t\tX min : 500000.000000 Y min : 4600000.000000 "
            "\n\t\tX max : 500020.000000 Y max : 4600015.000000 "
            "\n\n\t\t\t\t\t\t\t\tQUILLMARK_RASTERSMITH_CONSOLE");
  EXPECT_EQ(HeaderText(c.Made(), c.answers, c.request),
            "BYTEORDER I\nLAYOUT BIL\nNROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n"
            "ULXMAP 500002.500000\nULYMAP 4600012.500000\nXDIM 5\nYDIM 5\nNODATA -1000\n");
}

TEST(LegacyTexts, AFileThatCoversTheAreaWithADecimalCellSizeDeclaresNoNodata) {
  Texts c;
  DialogueGrid(c);
  c.answers.pixel_kind = 1, c.answers.decimal_pixel_size = 0.5;
  c.answers.coverage = 0;
  const std::string t = DescriptorText(c.Made(), c.answers);
  EXPECT_EQ(t.substr(0, t.find("\n\n")), "3\n4\n4\n10025\n-250\n0.500000");
  EXPECT_NE(t.find("\n\n\tThe file covers the entire area under study \n\n\tUTM"), std::string::npos) << t;
  EXPECT_EQ(HeaderText(c.Made(), c.answers, c.request).find("NODATA"), std::string::npos);
  int32_t nodata = 7;
  EXPECT_FALSE(DeclaredNodata(c.request, c.answers, &nodata));
}

TEST(LegacyTexts, ALatticeGridTakesItsEdgesAndCellFromTheLattice) {
  Texts c;
  DialogueGrid(c);
  c.rule.binning.lattice = true;
  LatticeGrid& g = c.rule.binning.grid;
  g.lattice = {2.5, 0.0, 0.0};
  g.col0 = 200001, g.row0 = 1840005;  // centre of the upper-left cell: 500002.5, 4600012.5
  g.lines = 3, g.cols = 4;
  c.request.has_nodata = true, c.request.nodata = -9999;
  const std::string t = DescriptorText(c.Made(), c.answers);
  EXPECT_NE(t.find("\n\t\tX min : 500001.250000 Y min : 4600006.250000 "
                   "\n\t\tX max : 500011.250000 Y max : 4600013.750000 "),
            std::string::npos)
      << t;
  EXPECT_EQ(HeaderText(c.Made(), c.answers, c.request),
            "BYTEORDER I\nLAYOUT BIL\nNROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n"
            "ULXMAP 500002.500000\nULYMAP 4600012.500000\nXDIM 2.5\nYDIM 2.5\nNODATA -9999\n");
  int32_t nodata = 0;
  ASSERT_TRUE(DeclaredNodata(c.request, c.answers, &nodata));
  EXPECT_EQ(nodata, -9999) << "--nodata's, not the background's";
}

// A lattice of edges: the west and north edges on its points, the header's
// corner half a cell inside; the altitudes rounded as the rule says
// (100.257 m is 10025.7 cm: 10026 to the nearest).
TEST(LegacyTexts, ALatticeOfEdgesAndAltitudesToTheNearest) {
  Texts c;
  DialogueGrid(c);
  c.rule.binning.lattice = true;
  c.rule.rounding = Rounding::kNearest;
  LatticeGrid& g = c.rule.binning.grid;
  g.lattice = {2.0, 0.0, 0.0, 0.0};
  g.col0 = 215500, g.row0 = 2291499;  // the cell [431000, 431002) x [4582998, 4583000)
  g.lines = 500, g.cols = 500;
  c.grid.nb_lig = 500, c.grid.nb_col = 500;
  const std::string t = DescriptorText(c.Made(), c.answers);
  EXPECT_EQ(t.substr(0, t.find("\n\n")), "500\n500\n4\n10026\n-250\n5");
  EXPECT_NE(t.find("\n\t\tX min : 431000.000000 Y min : 4582000.000000 "
                   "\n\t\tX max : 432000.000000 Y max : 4583000.000000 "),
            std::string::npos)
      << t;
  const std::string h = HeaderText(c.Made(), c.answers, c.request);
  EXPECT_NE(h.find("ULXMAP 431001.000000\nULYMAP 4582999.000000\nXDIM 2\nYDIM 2\n"), std::string::npos) << h;
}

}  // namespace
}  // namespace qrs
