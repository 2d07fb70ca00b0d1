// The descriptor's and the EHdr header's texts, for the dialogue's grid and
// for a grid on a lattice, and the NODATA value they declare.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/conversion.h"
#include "outputs/declared_nodata.h"
#include "outputs/legacy_texts.h"

namespace qrs {
namespace {

// The dialogue's grid of 3 lines and 4 columns over a file that does not
// cover the whole area: centimetres, background -10 m.
void DialogueGrid(Conversion& c) {
  c.Xmin = 500002.5, c.Xmax = 500017.5;
  c.Ymin = 4600002.5, c.Ymax = 4600012.5;
  c.Zmin = 100.257, c.Zmax = -2.5;
  c.coef = 100;
  c.nb_lig = 3, c.nb_col = 4;
  c.flag = 0, c.pix_size = 5;
  c.archivo_completo = 1, c.dalti_fondo = -10.0, c.alti_fondo = -1000;
}

TEST(LegacyTexts, TheDialoguesGrid) {
  Conversion c;
  DialogueGrid(c);
  EXPECT_EQ(DescriptorText(c),
            "3\n4\n4\n10025\n-250\n5\n"
            "\n\n\tThe file does not cover the entire area under study "
            "\n\t\tAltitude attributed to the neutral background : -10.000000 meters"
            "\n\n\tUTM Coordinates :"
            "\n\t\tX min : 500000.000000 Y min : 4600000.000000 "
            "\n\t\tX max : 500020.000000 Y max : 4600015.000000 "
            "\n\n\t\t\t\t\t\t\t\tQUILLMARK_RASTERSMITH_CONSOLE");
  EXPECT_EQ(HeaderText(c),
            "BYTEORDER I\nLAYOUT BIL\nNROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n"
            "ULXMAP 500002.500000\nULYMAP 4600012.500000\nXDIM 5\nYDIM 5\nNODATA -1000\n");
}

TEST(LegacyTexts, AFileThatCoversTheAreaWithADecimalCellSizeDeclaresNoNodata) {
  Conversion c;
  DialogueGrid(c);
  c.flag = 1, c.dpix_size = 0.5;
  c.archivo_completo = 0;
  const std::string t = DescriptorText(c);
  EXPECT_EQ(t.substr(0, t.find("\n\n")), "3\n4\n4\n10025\n-250\n0.500000");
  EXPECT_NE(t.find("\n\n\tThe file covers the entire area under study \n\n\tUTM"), std::string::npos) << t;
  EXPECT_EQ(HeaderText(c).find("NODATA"), std::string::npos);
  int32_t nodata = 7;
  EXPECT_FALSE(DeclaredNodata(c, &nodata));
}

TEST(LegacyTexts, ALatticeGridTakesItsEdgesAndCellFromTheLattice) {
  Conversion c;
  DialogueGrid(c);
  c.binning.lattice = true;
  LatticeGrid& g = c.binning.grid;
  g.lattice = {2.5, 0.0, 0.0};
  g.col0 = 200001, g.row0 = 1840005;  // centre of the upper-left cell: 500002.5, 4600012.5
  g.lines = 3, g.cols = 4;
  c.request.has_nodata = true, c.request.nodata = -9999;
  const std::string t = DescriptorText(c);
  EXPECT_NE(t.find("\n\t\tX min : 500001.250000 Y min : 4600006.250000 "
                   "\n\t\tX max : 500011.250000 Y max : 4600013.750000 "),
            std::string::npos)
      << t;
  EXPECT_EQ(HeaderText(c),
            "BYTEORDER I\nLAYOUT BIL\nNROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n"
            "ULXMAP 500002.500000\nULYMAP 4600012.500000\nXDIM 2.5\nYDIM 2.5\nNODATA -9999\n");
  int32_t nodata = 0;
  ASSERT_TRUE(DeclaredNodata(c, &nodata));
  EXPECT_EQ(nodata, -9999) << "--nodata's, not the background's";
}

}  // namespace
}  // namespace qrs
