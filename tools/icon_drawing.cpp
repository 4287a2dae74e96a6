// Icon drawing by supersampling: each pixel averages 8x8 samples, each sample
// painted back to front. Shapes are laid out on a 32-unit grid.
#include "icon_drawing.h"

#include <algorithm>
#include <cmath>

namespace selvaro_tools {
namespace {

struct Rgba {
  double r, g, b, a;
};

constexpr Rgba kPrimary{0xD6 / 255.0, 0x33 / 255.0, 0x6C / 255.0, 1};
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kFold{0xF7 / 255.0, 0xC6 / 255.0, 0xD7 / 255.0, 1};
constexpr Rgba kLine{0xF3 / 255.0, 0xB3 / 255.0, 0xC9 / 255.0, 1};

bool in_rounded_square(double x, double y) {
  constexpr double lo = 0.5, hi = 31.5, radius = 6.5;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const double cx = std::clamp(x, lo + radius, hi - radius);
  const double cy = std::clamp(y, lo + radius, hi - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Sheet from (8,4) to (24,28); the corner beyond the fold line is cut away.
constexpr double kLeft = 8, kTop = 4, kRight = 24, kBottom = 28, kFoldSize = 5.5;

bool in_sheet(double x, double y) {
  if (x < kLeft || x > kRight || y < kTop || y > kBottom) return false;
  return (kRight - x) + (y - kTop) >= kFoldSize;
}

// The folded flap: the triangle (R-F,T) (R-F,T+F) (R,T+F) on the sheet's side of the fold line.
bool in_fold(double x, double y) {
  if (x < kRight - kFoldSize || x > kRight || y < kTop || y > kTop + kFoldSize) return false;
  return (kRight - x) + (y - kTop) >= kFoldSize;
}

bool in_lines(double x, double y) {
  static constexpr double kRows[] = {9.5, 12.5, 15.5};
  for (double row : kRows) {
    const double right = row < kTop + kFoldSize + 1 ? kRight - kFoldSize - 1 : kRight - 3;
    if (x >= kLeft + 3 && x <= right && std::fabs(y - row) <= 0.7) return true;
  }
  return false;
}

constexpr double kSealX = 19.5, kSealY = 22.5, kSealRadius = 4.6;

double distance_to_segment(double x, double y, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  const double px = ax + t * vx - x, py = ay + t * vy - y;
  return std::sqrt(px * px + py * py);
}

bool in_seal_ring(double x, double y) {
  const double d = std::hypot(x - kSealX, y - kSealY);
  return std::fabs(d - kSealRadius) <= 0.75;
}

bool in_check(double x, double y) {
  return distance_to_segment(x, y, 17.3, 22.6, 19.0, 24.4) <= 0.8 ||
         distance_to_segment(x, y, 19.0, 24.4, 22.0, 20.6) <= 0.8;
}

Rgba sample(double x, double y) {
  Rgba out{0, 0, 0, 0};
  if (in_rounded_square(x, y)) out = kPrimary;
  if (in_sheet(x, y)) out = kWhite;
  if (in_fold(x, y)) out = kFold;
  if (in_sheet(x, y) && in_lines(x, y)) out = kLine;
  if (std::hypot(x - kSealX, y - kSealY) <= kSealRadius + 0.75 && in_rounded_square(x, y)) out = kWhite;
  if (in_seal_ring(x, y) || in_check(x, y)) out = kPrimary;
  return out;
}

}  // namespace

std::vector<std::uint8_t> draw_icon(int size) {
  constexpr int kSamples = 8;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  const double scale = 32.0 / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Rgba c = sample((px + (sx + 0.5) / kSamples) * scale, (py + (sy + 0.5) / kSamples) * scale);
          r += c.r * c.a; g += c.g * c.a; b += c.b * c.a; a += c.a;
        }
      }
      const std::size_t at = (static_cast<std::size_t>(py) * size + px) * 4;
      const double n = kSamples * kSamples;
      pixels[at + 3] = static_cast<std::uint8_t>(std::lround(a / n * 255));
      if (a > 0) {
        pixels[at + 0] = static_cast<std::uint8_t>(std::lround(r / a * 255));
        pixels[at + 1] = static_cast<std::uint8_t>(std::lround(g / a * 255));
        pixels[at + 2] = static_cast<std::uint8_t>(std::lround(b / a * 255));
      }
    }
  }
  return pixels;
}

}  // namespace selvaro_tools
