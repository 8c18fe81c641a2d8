// Plot areas with linear axes.
#include "plot/chart.hpp"

#include <cmath>

namespace plot {

// Maps data units to pixels within a rectangle and draws the axes, rules and titles around it
// through the Svg it was given. Pad an Axis before building the Chart, which keeps its own copies
// of both axes. The drawing methods place data values through px and py, which divide by the axis
// range, so hi and lo must differ.
void Axis::pad(double fraction) {
  if (!(hi > lo)) {
    // A tenth of zero would widen nothing, hence 1 there; a lone 50 becomes 45..55.
    const double half = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    lo -= half;
    hi += half;
  }
  const double margin = (hi - lo) * fraction;
  lo -= margin;
  hi += margin;
}

Chart::Chart(Svg& svg, double left, double top, double width, double height, Axis x, Axis y)
    : svg_(svg), left_(left), top_(top), width_(width), height_(height), x_(x), y_(y) {}

double Chart::px(double x) const { return left_ + (x - x_.lo) / (x_.hi - x_.lo) * width_; }

// SVG's y grows downward, so y_.hi lands on top_.
double Chart::py(double y) const { return top_ + (y_.hi - y) / (y_.hi - y_.lo) * height_; }

void Chart::draw_axes(int x_ticks, int y_ticks) {
  const double bottom = top_ + height_;
  const double xstep = nice_step(x_.hi - x_.lo, x_ticks);
  for (const double v : ticks(x_.lo, x_.hi, xstep)) {
    svg_.line(px(v), top_, px(v), bottom, "#e6e6e6", 1);
    svg_.line(px(v), bottom, px(v), bottom + 5);
    svg_.text(px(v), bottom + 18, "middle", 11, tick_label(v, xstep));
  }
  const double ystep = nice_step(y_.hi - y_.lo, y_ticks);
  for (const double v : ticks(y_.lo, y_.hi, ystep)) {
    svg_.line(left_, py(v), left_ + width_, py(v), "#e6e6e6", 1);
    svg_.line(left_ - 5, py(v), left_, py(v));
    svg_.text(left_ - 8, py(v) + 4, "end", 11, tick_label(v, ystep));
  }
  // Drawn after the grid lines, so it covers their ends.
  svg_.rect("frame", left_, top_, width_, height_,
            "fill=\"none\" stroke=\"#555555\" stroke-width=\"1\"");
  svg_.text(left_ + width_ / 2, bottom + 38, "middle", 12, x_.label);
  const double ty = top_ + height_ / 2;
  // Rotating about the text's own anchor turns it in place.
  svg_.text(left_ - 56, ty, "middle", 12, y_.label,
            "transform=\"rotate(-90 " + num(left_ - 56) + " " + num(ty) + ")\"");
}

void Chart::rule_y(double y, const std::string& colour, double width) {
  if (y < y_.lo || y > y_.hi) return;
  svg_.line(left_, py(y), left_ + width_, py(y), colour, width);
}

void Chart::title(const std::string& text, const std::string& subtitle) {
  svg_.text(left_, top_ - (subtitle.empty() ? 14 : 30), "start", 16, text, "font-weight=\"bold\"");
  if (!subtitle.empty()) svg_.text(left_, top_ - 12, "start", 12, subtitle);
}

}  // namespace plot
