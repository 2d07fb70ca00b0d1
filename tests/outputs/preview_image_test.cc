/*
 * Checks the preview picture: a map coloured by altitude and darkened by its shade, with a colour
 * legend and a scale bar below it. Most of the drawing tests feed a synthetic slope to DrawPreview
 * and read single pixels back at the positions the returned image reports. The colour ramp, bar
 * lengths, label texts and world file are also checked on their own, against numbers worked out by
 * hand.
 */
#include "outputs/preview_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace qrs {
namespace {

const uint8_t* Pixel(const PreviewImage& img, int x, int y) {
  // Four bytes a pixel, red, green, blue, alpha, line after line. The cast comes first so that the
  // product is not computed in int; x and y must lie inside the image.
  return &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
}

// A map of w x h pixels whose altitude rises west to east, 100 m to
// 100 + (w - 1) m, shaded `shade`, with pixel (0, 0) empty.
PreviewMap Slope(int w, int h, int shade, double pixel_metres) {
  PreviewMap m;
  m.width = w;
  m.height = h;
  m.pixel_metres = pixel_metres;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      m.metres.push_back(100.0 + j);
      // The empty pixel still holds 100 m, but so does the valid start of the next line: with h of
      // at least 2 the lowest altitude stays 100.
      m.valid.push_back(i == 0 && j == 0 ? 0 : 1);
      m.shade.push_back(static_cast<uint8_t>(shade));
    }
  return m;
}

TEST(PreviewImage, TheRampPassesThroughItsColours) {
  struct Row {
    double t;
    double r, g, b;
  };
  // Values of t outside 0 to 1 take the end colours. Between stops each channel is interpolated:
  // 1/6 is halfway to the stop at 1/3, so red is (38 + 230) / 2 = 134.
  const Row rows[] = {{-1.0, 38, 115, 0},   {0.0, 38, 115, 0},      {1.0 / 3.0, 230, 230, 90},
                      {0.5, 185, 160, 65},  {2.0 / 3.0, 140, 90, 40}, {1.0, 255, 255, 255},
                      {2.0, 255, 255, 255}, {1.0 / 6.0, 134, 172.5, 45}};
  for (const Row& r : rows) {
    RampColour c = RampAt(r.t);
    EXPECT_NEAR(c.r, r.r, 1e-9) << r.t;
    EXPECT_NEAR(c.g, r.g, 1e-9) << r.t;
    EXPECT_NEAR(c.b, r.b, 1e-9) << r.t;
  }
  EXPECT_EQ(Shaded(255.0, 128), 128);
  // A channel is scaled by shade / 255: 172.5 * 181 / 255 = 122.44.
  EXPECT_EQ(Shaded(172.5, 181), 122);  // 122.44...
  EXPECT_EQ(Shaded(230.0, 0), 0);
}

TEST(PreviewImage, TheMapIsColouredShadedAndTransparentWhereEmpty) {
  const PreviewMap m = Slope(301, 3, 200, 5.0);
  const PreviewImage img = DrawPreview(m);
  EXPECT_EQ(img.lowest, 100.0);
  EXPECT_EQ(img.highest, 400.0);
  // The image is as wide as the wider of the map and the legend line, which ends a margin after
  // the bar.
  EXPECT_EQ(img.width, 301 > img.bar_x + img.bar_width + kLegendMargin ? 301 : img.bar_x + img.bar_width + kLegendMargin);
  EXPECT_EQ(Pixel(img, 0, 0)[3], 0);
  for (int x : {1, 100, 150, 300}) {
    const RampColour c = RampAt((m.metres[x] - 100.0) / 300.0);
    const uint8_t* p = Pixel(img, x, 1);
    EXPECT_EQ(p[0], Shaded(c.r, 200)) << x;
    EXPECT_EQ(p[1], Shaded(c.g, 200)) << x;
    EXPECT_EQ(p[2], Shaded(c.b, 200)) << x;
    EXPECT_EQ(p[3], 255) << x;
  }
  // 300 m at 1/3 of the range: yellow, darkened.
  EXPECT_EQ(Pixel(img, 100, 2)[0], Shaded(230.0, 200));
}

TEST(PreviewImage, TheLegendAndTheScaleBarAreBelowTheMap) {
  // Shade 255 leaves the ramp's colours undarkened, and 20 columns give altitudes of 100 to 119 m,
  // the two labels measured below.
  const PreviewMap m = Slope(20, 10, 255, 5.0);
  const PreviewImage img = DrawPreview(m);
  EXPECT_EQ(img.legend_y, 10 + kLegendMargin);
  // The ramp's strip: green at its west end, white at its east end.
  const uint8_t* west = Pixel(img, img.legend_x, img.legend_y);
  const uint8_t* east = Pixel(img, img.legend_x + img.legend_width - 1, img.legend_y + kRampHeight - 1);
  EXPECT_EQ((std::array<int, 4>{west[0], west[1], west[2], west[3]}), (std::array<int, 4>{38, 115, 0, 255}));
  EXPECT_EQ((std::array<int, 4>{east[0], east[1], east[2], east[3]}), (std::array<int, 4>{255, 255, 255, 255}));
  // 5 m pixels, at most 100 of them: a bar of 500 m, 100 pixels, black,
  // white on either side.
  EXPECT_EQ(img.bar_metres, 500.0);
  EXPECT_EQ(img.bar_width, 100);
  // Runs one pixel past each end, so a bar too long by a pixel fails as well.
  for (int x = img.bar_x - 1; x <= img.bar_x + img.bar_width; ++x) {
    const bool in = x >= img.bar_x && x < img.bar_x + img.bar_width;
    EXPECT_EQ(Pixel(img, x, img.bar_y)[0], in ? 0 : 255) << x;
  }
  // The labels: some black under the strip at its both ends.
  auto black_in = [&](int x0, int x1) {
    int n = 0;
    for (int y = img.legend_y + kRampHeight; y < img.height; ++y)
      for (int x = x0; x < x1; ++x) n += Pixel(img, x, y)[0] == 0;
    return n;
  };
  EXPECT_GT(black_in(img.legend_x, img.legend_x + TextWidth("100.0")), 0);
  EXPECT_GT(black_in(img.legend_x + img.legend_width - TextWidth("119.0 m"), img.legend_x + img.legend_width), 0);
  EXPECT_EQ(black_in(img.legend_x + TextWidth("100.0") + 1, img.legend_x + img.legend_width - TextWidth("119.0 m") - 1),
            0);
}

TEST(PreviewImage, AGridInDegreesHasNoScaleBar) {
  // A pixel size of 0 metres stands for a grid without a metric scale; the width then ends a
  // margin after the legend.
  const PreviewImage img = DrawPreview(Slope(5, 5, 255, 0.0));
  EXPECT_EQ(img.bar_width, 0);
  EXPECT_EQ(img.width, img.legend_x + img.legend_width + kLegendMargin);
}

TEST(PreviewImage, ScaleBarLengths) {
  struct Row {
    double pixel;
    double metres;
  };
  // The longest 1, 2 or 5 times a power of ten that fits in 100 pixels: 3 m pixels allow 300 m,
  // which gives 200.
  const Row rows[] = {{5.0, 500.0}, {1.0, 100.0}, {0.5, 50.0}, {3.0, 200.0}, {0.25, 20.0}, {12.0, 1000.0},
                      {0.004, 0.2}, {0.0, 0.0}};
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(ScaleBarMetres(r.pixel, 100), r.metres) << r.pixel;
  EXPECT_EQ(LegendNumber(500.0, true), "500");
  EXPECT_EQ(LegendNumber(0.2, true), "0.2");
  // -12.25 is exact in binary, a tie that goes to the even digit; -0.01 must lose its sign when it
  // rounds to zero.
  EXPECT_EQ(LegendNumber(-12.25, false), "-12.2");
  EXPECT_EQ(LegendNumber(-0.01, false), "0.0");
  // Glyph widths 3, 2 and 5 with a one-column gap between neighbours and none after the last.
  EXPECT_EQ(TextWidth("1 m"), (3 + 1 + 2 + 1 + 5) * kGlyphScale);
}

TEST(PreviewImage, TheWorldFileNamesTheCentreOfTheFirstPixel) {
  const double gt[6] = {431248.0, 5.0, 0.0, 4583992.75, 0.0, -5.0};
  // Half a cell inside the corner: 431248 + 2.5 = 431250.5 and 4583992.75 - 2.5 = 4583990.25.
  EXPECT_EQ(WorldFileText(gt), "5\n0\n0\n-5\n431250.5\n4583990.25\n");
}

}  // namespace
}  // namespace qrs
