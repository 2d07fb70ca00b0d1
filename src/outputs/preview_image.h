// The picture of --preview, drawn by the program itself from what GDAL
// gives it: the altitude of each pixel in metres and its hillshade. Each
// pixel with data takes the colour of its altitude on a fixed ramp over the
// picture's range (green, yellow, brown, white from the lowest to the
// highest), darkened by its shade; pixels without data are transparent.
// Below the map a white strip holds the legend (the ramp, and the lowest
// and highest altitude in metres) and a scale bar. The world file that
// places the map in a GIS is written here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrs {

struct RampColour {
  double r, g, b;  // 0 to 255, not rounded
};

// The ramp's colour at `t` (0 the lowest altitude, 1 the highest): linear
// between green (38,115,0) at 0, yellow (230,230,90) at 1/3, brown
// (140,90,40) at 2/3 and white (255,255,255) at 1; t is clamped to [0, 1].
RampColour RampAt(double t);

// A ramp channel darkened by a hillshade value (0 to 255):
// floor(c * shade / 255 + 0.5).
uint8_t Shaded(double c, int shade);

// What the map is drawn from: `width` x `height` pixels, north to south,
// west to east.
struct PreviewMap {
  int width = 0;
  int height = 0;
  std::vector<double> metres;  // the altitude of each pixel, metres
  std::vector<uint8_t> valid;  // 1 where the pixel has data
  std::vector<uint8_t> shade;  // its hillshade, 0 to 255
  // The ground size of a pixel in metres, for the scale bar; 0: none (a
  // grid in degrees).
  double pixel_metres = 0.0;
};

// The picture: RGBA, `width` x `height`, the map in its upper-left
// corner, the legend strip below it.
struct PreviewImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes a pixel, line by line
  // Where the legend and the scale bar were drawn (for those who check).
  int legend_x = 0, legend_y = 0, legend_width = 0;  // the ramp's strip
  int bar_x = 0, bar_y = 0, bar_width = 0;           // the scale bar; bar_width 0: none
  double bar_metres = 0.0;
  double lowest = 0.0, highest = 0.0;  // the range the ramp spans, metres
};

// Heights of the strip below the map and of its parts, in pixels.
inline constexpr int kLegendMargin = 4;
inline constexpr int kRampHeight = 8;
inline constexpr int kBarHeight = 4;
inline constexpr int kGlyphScale = 2;  // each dot of the font, in pixels
inline constexpr int kBarMostPixels = 100;

// The scale bar's length in metres: the largest 1, 2 or 5 times a power of
// ten that is at most `most_pixels` pixels of `pixel_metres`.
double ScaleBarMetres(double pixel_metres, int most_pixels);

// An altitude or a length as the legend writes it: one decimal
// ("-12.5", "340.0"), or none for a whole length of the scale bar.
std::string LegendNumber(double v, bool whole);

// The width in pixels of `text` in the built-in font (digits, '-', '.',
// ' ', 'm').
int TextWidth(const std::string& text);

PreviewImage DrawPreview(const PreviewMap& map);

// The world file (.pgw) of a picture whose geotransform is `gt` (GDAL's:
// the outer upper-left corner, the pixel's width and height): its six lines,
// the last two the centre of the upper-left pixel.
std::string WorldFileText(const double gt[6]);

}  // namespace qrs
