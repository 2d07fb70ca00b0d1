/*
 * Turns altitudes and hillshades into an RGBA picture with a legend strip under the map, and
 * formats the text that places it on the ground. DrawPreview drives the rest: it finds the
 * altitude range, measures the labels and the scale bar, allocates the picture, then writes the
 * map's pixels directly and the strip through Canvas. Measuring comes before allocating because
 * the strip can be wider than the map. TextWidth and Canvas::Text go by the same glyph table and
 * spacing, so a label fills exactly the width reserved for it.
 */
#include "outputs/preview_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace qrs {

namespace {

struct Stop {
  double t;
  RampColour c;
};

// In ascending order of t, from 0 to 1, with no two equal: RampAt divides by the distance between
// neighbours.
const Stop kRamp[] = {
    {0.0, {38, 115, 0}},
    {1.0 / 3.0, {230, 230, 90}},
    {2.0 / 3.0, {140, 90, 40}},
    {1.0, {255, 255, 255}},
};

// The font: 5 rows of dots a glyph, '#' a dot.
struct Glyph {
  char c;
  // The rows of a glyph are equally long: the width is taken from the first and used to index them
  // all.
  const char* rows[5];
};

const Glyph kFont[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", "###", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", "..#", "..#"}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'-', {"...", "...", "###", "...", "..."}}, {'.', {".", ".", ".", ".", "#"}},
    {' ', {"..", "..", "..", "..", ".."}},      {'m', {".....", "####.", "#.#.#", "#.#.#", "#.#.#"}},
};

// Null for a character the font lacks; Text and TextWidth both skip it, without leaving a gap.
const Glyph* GlyphOf(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

int GlyphWidth(const Glyph& g) { return static_cast<int>(std::char_traits<char>::length(g.rows[0])); }

constexpr int kTextHeight = 5 * kGlyphScale;

class Canvas {
 public:
  explicit Canvas(PreviewImage* img) : img_(img) {}
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    // Whatever falls outside the picture is dropped, so Box and Text need no clipping of their
    // own.
    if (x < 0 || y < 0 || x >= img_->width || y >= img_->height) return;
    uint8_t* p = &img_->rgba[(static_cast<size_t>(y) * img_->width + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
  }
  void Box(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) Put(x + j, y + i, r, g, b);
  }
  // Black text, its upper-left corner at (x, y).
  void Text(int x, int y, const std::string& text) {
    for (char c : text) {
      const Glyph* g = GlyphOf(c);
      if (g == nullptr) continue;
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < GlyphWidth(*g); ++j)
          if (g->rows[i][j] == '#') Box(x + j * kGlyphScale, y + i * kGlyphScale, kGlyphScale, kGlyphScale, 0, 0, 0);
      // One blank column of dots follows each glyph: a '0' advances (3 + 1) * 2 = 8 pixels.
      x += (GlyphWidth(*g) + 1) * kGlyphScale;
    }
  }

 private:
  PreviewImage* img_;
};

// Clamped before the cast, since converting an out-of-range double to uint8_t is undefined.
uint8_t Rounded(double c) { return static_cast<uint8_t>(std::clamp(std::floor(c + 0.5), 0.0, 255.0)); }

}  // namespace

RampColour RampAt(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // k stops at the last stop but one, so that k + 1 exists even at t = 1. For t = 0.5, k = 1 and u
  // = 0.5, halfway from yellow to brown: (185, 160, 65).
  size_t k = 0;
  while (k + 2 < std::size(kRamp) && t > kRamp[k + 1].t) ++k;
  const Stop& a = kRamp[k];
  const Stop& b = kRamp[k + 1];
  const double u = (t - a.t) / (b.t - a.t);
  return {a.c.r + (b.c.r - a.c.r) * u, a.c.g + (b.c.g - a.c.g) * u, a.c.b + (b.c.b - a.c.b) * u};
}

uint8_t Shaded(double c, int shade) { return Rounded(c * shade / 255.0); }

double ScaleBarMetres(double pixel_metres, int most_pixels) {
  // Negated so that a NaN pixel size also gives 0, which means no bar.
  if (!(pixel_metres > 0.0) || most_pixels < 1) return 0.0;
  const double most = pixel_metres * most_pixels;
  // With 30 m pixels and 100 of them, most is 3000 and power 1000: 5000 is too long, 2000 is
  // returned.
  double power = std::pow(10.0, std::floor(std::log10(most)));
  for (;;) {
    for (double step : {5.0, 2.0, 1.0})
      if (step * power <= most * (1.0 + 1e-12)) return step * power;
    // Reached only when rounding in the logarithm put the power above the limit; the next decade
    // down is then tried.
    power /= 10.0;
  }
}

std::string LegendNumber(double v, bool whole) {
  char text[64];
  if (whole && v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", v);
  else if (whole)
    std::snprintf(text, sizeof text, "%.6g", v);
  else
    std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  // A small negative such as -0.04 prints as "-0.0"; the sign is dropped.
  if (s == "-0.0" || s == "-0") s.erase(0, 1);
  return s;
}

int TextWidth(const std::string& text) {
  int w = 0;
  for (char c : text) {
    const Glyph* g = GlyphOf(c);
    if (g != nullptr) w += (GlyphWidth(*g) + 1) * kGlyphScale;
  }
  // The gap after the last glyph does not count: "-5" is 8 + 8 - 2 = 14 pixels wide.
  return w > 0 ? w - kGlyphScale : 0;
}

PreviewImage DrawPreview(const PreviewMap& map) {
  PreviewImage img;
  bool any = false;
  const size_t n = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  for (size_t k = 0; k < n; ++k) {
    if (!map.valid[k]) continue;
    const double v = map.metres[k];
    // The first pixel with data sets both ends; with none, both stay 0 and the legend reads "0.0"
    // and "0.0 m".
    if (!any || v < img.lowest) img.lowest = v;
    if (!any || v > img.highest) img.highest = v;
    any = true;
  }
  const std::string low = LegendNumber(img.lowest, false);
  const std::string high = LegendNumber(img.highest, false) + " m";
  img.bar_metres = ScaleBarMetres(map.pixel_metres, kBarMostPixels);
  const std::string bar_label = LegendNumber(img.bar_metres, true) + " m";
  img.legend_x = kLegendMargin;
  // Wide enough for both labels with 8 pixels between them, so they cannot overlap.
  img.legend_width = std::max(kBarMostPixels, TextWidth(low) + 4 * kGlyphScale + TextWidth(high));
  img.bar_x = img.legend_x + img.legend_width + 4 * kLegendMargin;
  img.bar_width = img.bar_metres > 0.0 ? static_cast<int>(std::lround(img.bar_metres / map.pixel_metres)) : 0;
  const int strip_width =
      img.bar_width > 0 ? img.bar_x + std::max(img.bar_width, TextWidth(bar_label)) + kLegendMargin
                        : img.legend_x + img.legend_width + kLegendMargin;
  const int strip_height = kLegendMargin + kRampHeight + kLegendMargin / 2 + kTextHeight + kLegendMargin;
  img.width = std::max(map.width, strip_width);
  img.height = map.height + strip_height;
  // Zero is transparent: pixels without data, and the columns beside a map narrower than the
  // strip, are left that way.
  img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 0);

  // The map: its pixels with data coloured and shaded, the others
  // transparent.
  const double span = img.highest - img.lowest;
  for (int i = 0; i < map.height; ++i)
    for (int j = 0; j < map.width; ++j) {
      const size_t k = static_cast<size_t>(i) * map.width + j;
      if (!map.valid[k]) continue;
      // A flat map has no span to divide by, and takes the ramp's lowest colour.
      const RampColour c = RampAt(span > 0.0 ? (map.metres[k] - img.lowest) / span : 0.0);
      // The picture's lines can be longer than the map's, hence a different stride from k's.
      uint8_t* p = &img.rgba[(static_cast<size_t>(i) * img.width + j) * 4];
      p[0] = Shaded(c.r, map.shade[k]);
      p[1] = Shaded(c.g, map.shade[k]);
      p[2] = Shaded(c.b, map.shade[k]);
      p[3] = 255;
    }

  Canvas canvas(&img);
  canvas.Box(0, map.height, img.width, strip_height, 255, 255, 255);
  img.legend_y = map.height + kLegendMargin;
  for (int j = 0; j < img.legend_width; ++j) {
    const RampColour c = RampAt(img.legend_width > 1 ? static_cast<double>(j) / (img.legend_width - 1) : 0.0);
    canvas.Box(img.legend_x + j, img.legend_y, 1, kRampHeight, Rounded(c.r), Rounded(c.g), Rounded(c.b));
  }
  const int text_y = img.legend_y + kRampHeight + kLegendMargin / 2;
  canvas.Text(img.legend_x, text_y, low);
  canvas.Text(img.legend_x + img.legend_width - TextWidth(high), text_y, high);
  img.bar_y = img.legend_y + (kRampHeight - kBarHeight) / 2;
  if (img.bar_width > 0) {
    canvas.Box(img.bar_x, img.bar_y, img.bar_width, kBarHeight, 0, 0, 0);
    canvas.Text(img.bar_x, text_y, bar_label);
  }
  return img;
}

std::string WorldFileText(const double gt[6]) {
  // The order is the world file's, not gt's. With gt = {500000, 30, 0, 4200000, 0, -30} the lines
  // are 30, 0, 0, -30, 500015 and 4199985.
  const double values[6] = {gt[1], gt[4], gt[2], gt[5], gt[0] + gt[1] / 2 + gt[2] / 2, gt[3] + gt[4] / 2 + gt[5] / 2};
  std::string text;
  for (double v : values) {
    char line[40];
    // 17 significant digits bring back the same double when read.
    std::snprintf(line, sizeof line, "%.17g\n", v);
    text += line;
  }
  return text;
}

}  // namespace qrs
