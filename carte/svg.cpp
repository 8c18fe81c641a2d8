// The SVG maps: one year on its own, and every year as small multiples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/text.hpp"
#include "plot/plot.hpp"

namespace carte {
namespace {

using plot::nice_step;
using plot::num;
using plot::tick_label;
using plot::ticks;

// The colour of `v` on the scale -limit..+limit; values beyond it take the end colours.
std::string colour(double v, double limit) { return plot::diverging(v, -limit, limit); }

// Cells without a value are hatched, so that even the palest colour of the scale stands apart.
const char* const kNodataFill = "url(#nodata)";
const char* const kFrame = "#555555";

// A picture with the colour bar's gradient and the hatching of cells without a value.
class Svg : public plot::Svg {
 public:
  Svg(double width, double height) : plot::Svg(width, height) {
    const std::vector<plot::Rgb>& stops = plot::diverging_stops();
    std::string d = "<linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
    for (std::size_t s = 0; s < stops.size(); ++s) {
      d += "<stop offset=\"" + num(static_cast<double>(s) / (stops.size() - 1)) +
           "\" stop-color=\"" + plot::hex(stops[s]) + "\"/>";
    }
    d += "</linearGradient>\n";
    d += "<pattern id=\"nodata\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"5\" height=\"5\" fill=\"#f2f2f2\"/>"
         "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"5\" stroke=\"#b4b4b4\" stroke-width=\"1.2\"/>"
         "</pattern>";
    defs(d);
  }
};

// A map of the grid placed on the page: map unit (x, y) to pixel, y up.
struct Frame {
  double left, top, px_per_unit;
  const Grid* grid;
  double px(double x) const { return left + (x - grid->xll()) * px_per_unit; }
  double py(double y) const { return top + (grid->yll() + grid->height() - y) * px_per_unit; }
  double width() const { return grid->width() * px_per_unit; }
  double height() const { return grid->height() * px_per_unit; }
};

// The cells of year index k: coloured where they hold a value, grey elsewhere.
void draw_cells(Svg& svg, const Result& result, const Frame& f, int k, double limit, bool titles) {
  const double side = f.grid->pas * f.px_per_unit;
  const double half = f.grid->pas / 2;
  const auto i = static_cast<std::size_t>(k);
  // A grey edge keeps cells near zero, nearly white, apart from the page.
  svg.raw("<g stroke=\"#8c8c8c\" stroke-width=\"" + num(std::min(0.5, side / 20)) + "\">\n");
  for (const Cell& cell : result.cells) {
    const double x = f.px(f.grid->x_centre(cell.col) - half);
    const double y = f.py(f.grid->y_centre(cell.row) + half);
    const std::string place = "x " + num(cell.x) + ", y " + num(cell.y);
    if (has_value(cell, k)) {
      svg.rect("cell", x, y, side, side, "fill=\"" + colour(cell.values[i], limit) + "\"",
               titles ? place + ": " + num(cell.values[i]) : "");
    } else {
      svg.rect("nodata", x, y, side, side, std::string("fill=\"") + kNodataFill + "\"",
               titles ? place + ": no data" : "");
    }
  }
  svg.raw("</g>\n");
}

void draw_outline(Svg& svg, const Frame& f) {
  svg.rect("frame", f.left, f.top, f.width(), f.height(),
           std::string("fill=\"none\" stroke=\"") + kFrame + "\" stroke-width=\"1\"");
}

// The colour bar from -limit (bottom) to +limit (top) with its tick values, a caption above
// and the grey of "no data" below it.
void draw_colour_bar(Svg& svg, double x, double y, double height, double limit) {
  constexpr double kWidth = 18;
  svg.text(x, y - 10, "start", 12, "yearly mean");
  svg.rect("colourbar", x, y, kWidth, height,
           std::string("fill=\"url(#scale)\" stroke=\"") + kFrame + "\" stroke-width=\"1\"");
  const double step = nice_step(2 * limit, 6);
  for (const double v : ticks(-limit, limit, step)) {
    const double ty = y + (limit - v) / (2 * limit) * height;
    svg.line(x + kWidth, ty, x + kWidth + 5, ty);
    svg.text(x + kWidth + 8, ty + 4, "start", 11, tick_label(v, step));
  }
  svg.rect("key", x, y + height + 16, kWidth, 12,
           std::string("fill=\"") + kNodataFill + "\" stroke=\"" + kFrame + "\"");
  svg.text(x + kWidth + 8, y + height + 26, "start", 11, "no data");
}

// Ticks and labels along the bottom and the left side of a map, in map units.
void draw_axes(Svg& svg, const Frame& f) {
  const Grid& g = *f.grid;
  const double bottom = f.top + f.height();
  const double xstep = nice_step(g.width(), 5);
  for (const double v : ticks(g.xll(), g.xll() + g.width(), xstep)) {
    svg.line(f.px(v), bottom, f.px(v), bottom + 5);
    svg.text(f.px(v), bottom + 18, "middle", 11, tick_label(v, xstep));
  }
  svg.text(f.left + f.width() / 2, bottom + 38, "middle", 12, "x (m)");
  const double ystep = nice_step(g.height(), 5);
  for (const double v : ticks(g.yll(), g.yll() + g.height(), ystep)) {
    svg.line(f.left - 5, f.py(v), f.left, f.py(v));
    svg.text(f.left - 8, f.py(v) + 4, "end", 11, tick_label(v, ystep));
  }
  const double ty = f.top + f.height() / 2;
  svg.text(f.left - 68, ty, "middle", 12, "y (m)",
           "transform=\"rotate(-90 " + num(f.left - 68) + " " + num(ty) + ")\"");
}

int cells_with_value(const Result& result, int k) {
  int n = 0;
  for (const Cell& cell : result.cells) n += has_value(cell, k) ? 1 : 0;
  return n;
}

// Pixels per cell side for a map whose longer side is about `longest` pixels; whole pixels
// where the cells are large enough, so that neighbours meet on pixel edges.
double cell_pixels(const Grid& grid, double longest) {
  const double px = longest / std::max(grid.ncols, grid.nrows);
  return px >= 4 ? std::floor(px) : px;
}

}  // namespace

std::string map_svg(const Result& result, const Grid& grid, int k, double limit,
                    const MapLabels& labels) {
  constexpr double kLeft = 96, kTop = 78, kBottom = 58, kBarGap = 28, kBarRoom = 110;
  const double cell_px = cell_pixels(grid, 520);
  const Frame f{kLeft, kTop, cell_px / grid.pas, &grid};
  const double bar_height = std::max(f.height(), 200.0);
  const double width = kLeft + f.width() + kBarGap + kBarRoom;
  const double height = kTop + std::max(f.height(), bar_height + 34) + kBottom;
  Svg svg(width, height);
  const std::string year = std::to_string(result.years[static_cast<std::size_t>(k)]);
  svg.text(kLeft, 32, "start", 24, year, "font-weight=\"bold\"");
  svg.text(kLeft, 54, "start", 12,
           labels.source + ": " + std::to_string(cells_with_value(result, k)) + " of " +
               std::to_string(result.cells.size()) + " cells with data, cells of " +
               shortest(grid.pas) + " m");
  draw_cells(svg, result, f, k, limit, true);
  draw_outline(svg, f);
  draw_axes(svg, f);
  draw_colour_bar(svg, kLeft + f.width() + kBarGap, kTop, bar_height, limit);
  return svg.finish();
}

std::string overview_svg(const Result& result, const Grid& grid, double limit,
                         const MapLabels& labels) {
  constexpr double kMargin = 20, kTop = 60, kGap = 14, kLabel = 16, kBarGap = 24, kBarRoom = 100;
  const int n = static_cast<int>(result.years.size());
  const int cols = std::max(1, std::min(n, static_cast<int>(std::ceil(std::sqrt(1.5 * n)))));
  const int rows = n == 0 ? 0 : (n + cols - 1) / cols;
  const double cell_px = cell_pixels(grid, 110);
  const double panel_w = grid.ncols * cell_px, panel_h = grid.nrows * cell_px;
  const double panels_w = cols * panel_w + (cols - 1) * kGap;
  const double panels_h = rows * (kLabel + panel_h) + std::max(0, rows - 1) * kGap;
  const double bar_height = std::clamp(panels_h - 40, 150.0, 300.0);
  const double width = kMargin + panels_w + kBarGap + kBarRoom;
  const double height = kTop + std::max(panels_h, bar_height + 40) + kMargin;
  Svg svg(width, height);
  std::string title = labels.source + ": yearly means";
  if (n > 0) {
    title += " " + std::to_string(result.years.front());
    if (n > 1) title += "\xE2\x80\x93" + std::to_string(result.years.back());
  } else {
    title += ", no year in this run";
  }
  svg.text(kMargin, 34, "start", 20, title, "font-weight=\"bold\"");
  for (int k = 0; k < n; ++k) {
    const double left = kMargin + (k % cols) * (panel_w + kGap);
    const double top = kTop + (k / cols) * (kLabel + panel_h + kGap);
    svg.text(left, top + 12, "start", 12,
             std::to_string(result.years[static_cast<std::size_t>(k)]));
    const Frame f{left, top + kLabel, cell_px / grid.pas, &grid};
    draw_cells(svg, result, f, k, limit, false);
    draw_outline(svg, f);
  }
  draw_colour_bar(svg, kMargin + panels_w + kBarGap, kTop + kLabel + 10, bar_height, limit);
  return svg.finish();
}

}  // namespace carte
