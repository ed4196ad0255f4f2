// A plotting frame (data range onto a pixel rectangle), round tick steps, and the drawn axes.
#pragma once

#include <string>
#include <vector>

namespace procrustes::plot {

// A rectangle in pixels.
struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct Frame {
  double left = 0, top = 0, width = 0, height = 0;  // pixels
  double xMin = 0, xMax = 1, yMin = 0, yMax = 1;    // data
};

// A frame on the box's pixels, its data range still to be set.
inline Frame FrameOn(const Box& pixels) {
  Frame f;
  f.left = pixels.left;
  f.top = pixels.top;
  f.width = pixels.right - pixels.left;
  f.height = pixels.bottom - pixels.top;
  return f;
}

inline double X(const Frame& f, double x) {
  return f.left + (x - f.xMin) / (f.xMax - f.xMin) * f.width;
}
inline double Y(const Frame& f, double y) {
  return f.top + (f.yMax - y) / (f.yMax - f.yMin) * f.height;
}
inline double Right(const Frame& f) { return f.left + f.width; }
inline double Bottom(const Frame& f) { return f.top + f.height; }
inline Box PixelsOf(const Frame& f) { return Box{f.left, f.top, Right(f), Bottom(f)}; }

// The least of 1, 2 or 5 times a power of ten that cuts span into at most count parts.
double NiceStep(double span, int count);
// Digits after the point that show every multiple of step exactly.
int DecimalsFor(double step);
// The multiples of step within [lo, hi].
std::vector<double> TicksWithin(double lo, double hi, double step);

struct Axis {
  double step = 1;
  std::string title;
  bool grid = false;  // light lines across the frame at each tick, darker at zero
};

void DrawAxes(std::string& svg, const Frame& frame, const Axis& x, const Axis& y);

}  // namespace procrustes::plot
