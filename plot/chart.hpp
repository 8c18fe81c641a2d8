// chart: x-y charts on the SVG writer of plot.hpp: a plot area with linear axes, their ticks,
// labels and a title, into which a caller draws bars, points and lines in data units.
#ifndef FILE8B_PLOT_CHART_HPP_
#define FILE8B_PLOT_CHART_HPP_

#include <string>

#include "plot/plot.hpp"

namespace plot {

// A linear axis from `lo` to `hi` in data units, drawn over `length` pixels.
struct Axis {
  double lo = 0, hi = 1;
  std::string label;
  // Widens [lo, hi] a little and to round ends, so that data at the ends stay inside; a
  // range of one value becomes one around it.
  void pad(double fraction = 0.05);
};

// A plot area of `width` by `height` pixels whose top left corner is at (left, top).
class Chart {
 public:
  Chart(Svg& svg, double left, double top, double width, double height, Axis x, Axis y);
  double px(double x) const;  // data x to pixels
  double py(double y) const;  // data y to pixels (up)
  double left() const { return left_; }
  double top() const { return top_; }
  double width() const { return width_; }
  double height() const { return height_; }
  const Axis& x_axis() const { return x_; }
  const Axis& y_axis() const { return y_; }
  // The frame, the ticks with their labels along the bottom and the left (about `x_ticks` and
  // `y_ticks` of them), light grid lines, and the axis labels.
  void draw_axes(int x_ticks = 8, int y_ticks = 6);
  // A horizontal line at data y (e.g. zero) across the area.
  void rule_y(double y, const std::string& colour = "#555555", double width = 1);
  // A title above the area.
  void title(const std::string& text, const std::string& subtitle = "");

 private:
  Svg& svg_;
  double left_, top_, width_, height_;
  Axis x_, y_;
};

}  // namespace plot

#endif  // FILE8B_PLOT_CHART_HPP_
