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

using plot::num;
using plot::tick_label;
using plot::ticks;

// Cells without a value are hatched, so that even the palest colour of the scale stands apart;
// cells the run did not write are white with a faint edge, the page's grid.
const char* const kNodataFill = "url(#nodata)";
const char* const kUnwrittenStyle = "fill=\"#ffffff\" stroke=\"#d2d2d2\" stroke-width=\"0.6\"";
// A stake takes the colour of its value on the map's scale, ringed dark so that it stands
// apart from a cell of the same colour.
const char* const kPointOutline = "stroke=\"#111111\" stroke-width=\"1.2\"";
const char* const kFrame = "#555555";
constexpr double kPointRadius = 3.5;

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

// What one map holds, for its legend.
struct Drawn {
  int with_value = 0, nodata = 0, unwritten = 0, points = 0;
};

// The cells of the sweep the run did not write, as one path of squares.
int draw_unwritten(Svg& svg, const Result& result, const Frame& f) {
  const Grid& g = *f.grid;
  std::vector<std::uint8_t> written(static_cast<std::size_t>(g.ncols) * g.nrows, 0);
  for (const Cell& cell : result.cells) {
    written[static_cast<std::size_t>(cell.row) * g.ncols + cell.col] = 1;
  }
  const double side = g.pas * f.px_per_unit;
  std::string d;
  int n = 0;
  for (int row = 0; row < g.nrows; ++row) {
    for (int col = 0; col < g.ncols; ++col) {
      if (!g.is_visited(col, row) || written[static_cast<std::size_t>(row) * g.ncols + col]) {
        continue;
      }
      d += "M" + num(f.px(g.x_centre(col) - g.pas / 2)) + " " +
           num(f.py(g.y_centre(row) + g.pas / 2)) + "h" + num(side) + "v" + num(side) + "h" +
           num(-side) + "z";
      ++n;
    }
  }
  if (n > 0) svg.raw("<path class=\"unwritten\" d=\"" + d + "\" " + kUnwrittenStyle + "/>\n");
  return n;
}

// The cells of year index k: coloured where they hold a value, hatched elsewhere.
void draw_cells(Svg& svg, const Result& result, const Frame& f, int k, const Range& range,
                bool titles, Drawn* drawn) {
  drawn->unwritten = draw_unwritten(svg, result, f);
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
      svg.rect("cell", x, y, side, side,
               "fill=\"" + plot::diverging(cell.values[i], range.lo, range.hi) + "\"",
               titles ? place + ": " + num(cell.values[i]) : "");
      ++drawn->with_value;
    } else {
      svg.rect("nodata", x, y, side, side, std::string("fill=\"") + kNodataFill + "\"",
               titles ? place + ": no data" : "");
      ++drawn->nodata;
    }
  }
  svg.raw("</g>\n");
}

// The records of the year that lie on the grid, as small circles in the colour of their value.
int draw_points(Svg& svg, const Frame& f, int year, const std::vector<run::Point>& points,
                const Range& range) {
  const Grid& g = *f.grid;
  int n = 0;
  for (const run::Point& p : points) {
    if (p.year != year || !(p.x >= g.xll() && p.x <= g.xll() + g.width()) ||
        !(p.y >= g.yll() && p.y <= g.yll() + g.height())) {
      continue;
    }
    svg.circle("point", f.px(p.x), f.py(p.y), kPointRadius,
               "fill=\"" + plot::diverging(p.value, range.lo, range.hi) + "\" " + kPointOutline,
               "point x " + num(p.x) + ", y " + num(p.y) + ", z " + num(p.z) + ": " + num(p.value));
    ++n;
  }
  return n;
}

void draw_outline(Svg& svg, const Frame& f) {
  svg.rect("frame", f.left, f.top, f.width(), f.height(),
           std::string("fill=\"none\" stroke=\"") + kFrame + "\" stroke-width=\"1\"");
}

constexpr double kBarWidth = 18;

// The colour bar from range.lo (bottom) to range.hi (top) with its tick values and a caption
// with the unit above it; a triangle in the end colour beyond an end that values pass, with
// their number.  Returns the y below everything it drew.
double draw_colour_bar(Svg& svg, double x, double y, double height, const Range& range,
                       const std::string& units, const Beyond& out) {
  svg.text(x, y - 38, "start", 12, "yearly mean");
  svg.text(x, y - 24, "start", 11, units.empty() ? "(unit not given)" : "in " + units,
           "class=\"unit\"");
  svg.rect("colourbar", x, y, kBarWidth, height,
           std::string("fill=\"url(#scale)\" stroke=\"") + kFrame + "\" stroke-width=\"1\"");
  const double step = plot::step_for(range.hi - range.lo, height, 20);
  for (const double v : ticks(range.lo, range.hi, step)) {
    const double ty = y + (1 - plot::diverging_position(v, range.lo, range.hi)) * height;
    svg.line(x + kBarWidth, ty, x + kBarWidth + 5, ty);
    svg.text(x + kBarWidth + 8, ty + 4, "start", 11, tick_label(v, step));
  }
  // The ends' own values, where no tick falls on them.
  const std::vector<plot::Rgb>& stops = plot::diverging_stops();
  const double tip = 10;
  auto mark = [&](const char* cls, double base, double dir, const plot::Rgb& colour,
                  const std::string& label) {
    svg.raw("<polygon class=\"" + std::string(cls) + "\" points=\"" + num(x) + "," + num(base) +
            " " + num(x + kBarWidth) + "," + num(base) + " " + num(x + kBarWidth / 2) + "," +
            num(base + dir * tip) + "\" fill=\"" + plot::hex(colour) + "\" stroke=\"" + kFrame +
            "\" stroke-width=\"1\"/>\n");
    // Beside the triangle's tip, clear of the end's tick label.
    svg.text(x + kBarWidth + 8, dir > 0 ? base + tip + 6 : base - tip - 2, "start", 10, label,
             "class=\"beyond-label\"");
  };
  if (out.above > 0) {
    mark("beyond-high", y, -1, stops.back(),
         "> " + plot::fixed(range.hi, 2) + ": " + std::to_string(out.above));
  }
  if (out.below > 0) {
    mark("beyond-low", y + height, 1, stops.front(),
         "< " + plot::fixed(range.lo, 2) + ": " + std::to_string(out.below));
  }
  return y + height + (out.below > 0 ? tip + 6 : 0);
}

// The legend of the kinds of cell and mark that the map holds, from `y` down; returns the y
// below it.
double draw_legend(Svg& svg, double x, double y, const Drawn& drawn, bool points) {
  svg.raw("<g class=\"legend\">\n");
  auto entry = [&](const char* cls, const std::string& attrs, const std::string& label) {
    svg.rect(cls, x, y, kBarWidth, 12, attrs);
    svg.text(x + kBarWidth + 8, y + 10, "start", 11, label);
    y += 20;
  };
  if (drawn.nodata > 0) {
    entry("key-nodata", std::string("fill=\"") + kNodataFill + "\" stroke=\"" + kFrame + "\"",
          "no data that year");
  }
  if (drawn.unwritten > 0) {
    entry("key-unwritten", kUnwrittenStyle, "not written: data");
    svg.text(x + kBarWidth + 8, y + 3, "start", 11, "in under two years");
    y += 14;
  }
  if (points) {
    svg.circle("key-point", x + kBarWidth / 2, y + 6, kPointRadius,
               "fill=\"" + plot::diverging(0, -1, 1) + "\" " + kPointOutline);
    svg.text(x + kBarWidth + 8, y + 10, "start", 11, "points: " + std::to_string(drawn.points));
    svg.text(x + kBarWidth + 8, y + 23, "start", 11, "in the colour of their value");
    y += 34;
  }
  svg.raw("</g>\n");
  return y;
}

// A round length of at most `most` map units: 1, 2 or 5 times a power of ten.
double round_length(double most) {
  const double mag = std::pow(10.0, std::floor(std::log10(most)));
  const double f = most / mag;
  return (f >= 5 ? 5 : f >= 2 ? 2 : 1) * mag;
}

std::string length_label(double metres) {
  if (metres >= 1000) return recio::shortest(metres / 1000) + " km";
  return recio::shortest(metres) + " m";
}

// The north arrow (grid north: the maps are drawn on the grid's x and y) and a scale bar of
// at most `room` pixels, from `y` down.
void draw_north_and_scale(Svg& svg, const Frame& f, double x, double y, double room) {
  const double cx = x + 12;
  svg.raw("<g class=\"north\"><polygon points=\"" + num(cx) + "," + num(y) + " " + num(cx + 7) +
          "," + num(y + 22) + " " + num(cx) + "," + num(y + 17) + " " + num(cx - 7) + "," +
          num(y + 22) + "\" fill=\"#222222\"/>\n");
  svg.text(cx, y + 36, "middle", 12, "N", "font-weight=\"bold\"");
  svg.raw("</g>\n");
  svg.text(cx + 14, y + 20, "start", 10, "grid north");
  const double length = round_length(std::min(room, f.width() / 3) / f.px_per_unit);
  const double px = length * f.px_per_unit;
  const double by = y + 58;
  svg.raw("<g class=\"scalebar\">\n");
  svg.rect("scalebar-dark", x, by, px / 2, 5, "fill=\"#222222\"");
  svg.rect("scalebar-light", x + px / 2, by, px / 2, 5,
           "fill=\"#ffffff\" stroke=\"#222222\" stroke-width=\"1\"");
  svg.text(x, by + 18, "start", 10, "0");
  svg.text(x + px, by + 18, "middle", 10, length_label(length));
  svg.raw("</g>\n");
}

// Ticks and labels along the bottom and the left side of a map, in map units.
void draw_axes(Svg& svg, const Frame& f) {
  const Grid& g = *f.grid;
  const double bottom = f.top + f.height();
  const double xstep = plot::step_for(g.width(), f.width(), 80);
  for (const double v : ticks(g.xll(), g.xll() + g.width(), xstep)) {
    svg.line(f.px(v), bottom, f.px(v), bottom + 5);
    svg.text(f.px(v), bottom + 18, "middle", 11, tick_label(v, xstep));
  }
  svg.text(f.left + f.width() / 2, bottom + 38, "middle", 12, "x (m)");
  const double ystep = plot::step_for(g.height(), f.height(), 45);
  for (const double v : ticks(g.yll(), g.yll() + g.height(), ystep)) {
    svg.line(f.left - 5, f.py(v), f.left, f.py(v));
    svg.text(f.left - 8, f.py(v) + 4, "end", 11, tick_label(v, ystep));
  }
  const double ty = f.top + f.height() / 2;
  svg.text(f.left - 68, ty, "middle", 12, "y (m)",
           "transform=\"rotate(-90 " + num(f.left - 68) + " " + num(ty) + ")\"");
}

// Pixels per cell side for a map whose longer side is about `longest` pixels; whole pixels
// where the cells are large enough, so that neighbours meet on pixel edges.
double cell_pixels(const Grid& grid, double longest) {
  const double px = longest / std::max(grid.ncols, grid.nrows);
  return px >= 4 ? std::floor(px) : px;
}

std::string crs_line(const MapLabels& labels) {
  return labels.crs.empty() ? "CRS not given (--crs, or crs.txt beside the parameters)"
                            : "CRS " + labels.crs;
}

}  // namespace

std::string map_svg(const Result& result, const Grid& grid, int k, const Range& range,
                    const MapLabels& labels, const std::vector<run::Point>* points) {
  constexpr double kLeft = 96, kTop = 96, kBottom = 58, kBarGap = 28, kBarRoom = 160;
  constexpr double kSideBelowBar = 210;  // legend, north arrow and scale bar under the bar
  const double cell_px = cell_pixels(grid, 520);
  const Frame f{kLeft, kTop, cell_px / grid.pas, &grid};
  const double bar_height = std::max(f.height() - kSideBelowBar, 160.0);
  const double width = kLeft + f.width() + kBarGap + kBarRoom;
  const double height = kTop + std::max(f.height(), bar_height + kSideBelowBar) + kBottom;
  Svg svg(width, height);
  const int year = result.years[static_cast<std::size_t>(k)];
  svg.text(kLeft, 32, "start", 24, std::to_string(year), "font-weight=\"bold\"");
  Drawn drawn;
  // The cells first, so that the counts are known for the subtitle and the legend.
  draw_cells(svg, result, f, k, range, true, &drawn);
  if (points != nullptr) drawn.points = draw_points(svg, f, year, *points, range);
  svg.text(kLeft, 52, "start", 12,
           labels.heading() + ": " + std::to_string(drawn.with_value) + " of " +
               std::to_string(result.cells.size()) + " cells with data, cells of " +
               shortest(grid.pas) + " m");
  svg.text(kLeft, 68, "start", 12, crs_line(labels), "class=\"crs\"");
  draw_outline(svg, f);
  draw_axes(svg, f);
  const double bx = kLeft + f.width() + kBarGap;
  double y =
      draw_colour_bar(svg, bx, kTop, bar_height, range, labels.units, beyond(result, k, range));
  y = draw_legend(svg, bx, y + 18, drawn, points != nullptr);
  draw_north_and_scale(svg, f, bx, y + 8, kBarRoom - 30);
  return svg.finish();
}

std::string overview_svg(const Result& result, const Grid& grid, const Range& range,
                         const MapLabels& labels) {
  constexpr double kMargin = 20, kTop = 76, kGap = 14, kLabel = 16, kBarGap = 24, kBarRoom = 150;
  const int n = static_cast<int>(result.years.size());
  const int cols = std::max(1, std::min(n, static_cast<int>(std::ceil(std::sqrt(1.5 * n)))));
  const int rows = n == 0 ? 0 : (n + cols - 1) / cols;
  const double cell_px = cell_pixels(grid, 110);
  const double panel_w = grid.ncols * cell_px, panel_h = grid.nrows * cell_px;
  const double panels_w = cols * panel_w + (cols - 1) * kGap;
  const double panels_h = rows * (kLabel + panel_h) + std::max(0, rows - 1) * kGap;
  const double bar_height = std::clamp(panels_h - 120, 150.0, 300.0);
  const double width = kMargin + panels_w + kBarGap + kBarRoom;
  const double height = kTop + std::max(panels_h, bar_height + 120) + kMargin;
  Svg svg(width, height);
  std::string title = labels.heading() + ": yearly means";
  if (n > 0) {
    title += " " + std::to_string(result.years.front());
    if (n > 1) title += "\xE2\x80\x93" + std::to_string(result.years.back());
  } else {
    title += ", no year in this run";
  }
  svg.text(kMargin, 34, "start", 20, title, "font-weight=\"bold\"");
  svg.text(kMargin, 54, "start", 12, crs_line(labels), "class=\"crs\"");
  Drawn all;
  for (int k = 0; k < n; ++k) {
    const double left = kMargin + (k % cols) * (panel_w + kGap);
    const double top = kTop + (k / cols) * (kLabel + panel_h + kGap);
    svg.text(left, top + 12, "start", 12,
             std::to_string(result.years[static_cast<std::size_t>(k)]));
    const Frame f{left, top + kLabel, cell_px / grid.pas, &grid};
    Drawn drawn;
    draw_cells(svg, result, f, k, range, false, &drawn);
    all.nodata += drawn.nodata;
    all.unwritten += drawn.unwritten;
    draw_outline(svg, f);
  }
  const double bx = kMargin + panels_w + kBarGap;
  const double y = draw_colour_bar(svg, bx, kTop + kLabel + 40, bar_height, range, labels.units,
                                   beyond(result, -1, range));
  draw_legend(svg, bx, y + 18, all, false);
  return svg.finish();
}

}  // namespace carte
