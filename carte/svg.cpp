// The SVG maps: one year on its own, and every year as small multiples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/text.hpp"

namespace carte {
namespace {

// The diverging colour scale: losses in reds, gains in blues, zero nearly white.  Stops at
// even spacing over t = -1..1; the colour bar's gradient uses the same stops, so the bar and
// the cells agree.
struct Rgb {
  double r, g, b;
};
constexpr Rgb kStops[] = {
    {140, 20, 30}, {220, 110, 85}, {246, 244, 240}, {110, 160, 215}, {25, 60, 140}};
constexpr int kStopCount = sizeof kStops / sizeof kStops[0];

std::string hex(const Rgb& c) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return buf;
}

// The colour of `v` on the scale -limit..+limit; values beyond it take the end colours.
std::string colour(double v, double limit) {
  const double t = std::clamp(v / limit, -1.0, 1.0);
  const double pos = (t + 1) / 2 * (kStopCount - 1);
  const int i = std::min(static_cast<int>(pos), kStopCount - 2);
  const double f = pos - i;
  const Rgb& a = kStops[i];
  const Rgb& b = kStops[i + 1];
  return hex({a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
}

// Cells without a value are hatched, so that even the palest colour of the scale stands apart.
const char* const kNodataFill = "url(#nodata)";
const char* const kFrame = "#555555";
const char* const kInk = "#222222";

// A round step of 1, 2 or 5 times a power of ten that cuts `range` into about `parts`.
double nice_step(double range, int parts) {
  const double raw = range / parts;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
}

// The multiples of `step` from lo to hi; none when there would be more than a hundred, as on
// a grid whose step is lost in the digits of its coordinates.
std::vector<double> ticks(double lo, double hi, double step) {
  std::vector<double> out;
  const double first = std::ceil(lo / step - 1e-9);
  const double last = std::floor(hi / step + 1e-9);
  if (!(last - first < 100)) return out;
  for (int i = 0; first + i <= last; ++i) out.push_back((first + i) * step);
  return out;
}

// A tick label: as many decimals as the step needs, and no "-0".
std::string tick_label(double v, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(v) < step * 1e-6) v = 0;
  return fixed(v, decimals);
}

std::string num(double v) { return fixed(v, 2); }

// Appends SVG elements to a text.
class Svg {
 public:
  Svg(double width, double height) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
            num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
            "\" font-family=\"sans-serif\" fill=\"" + kInk + "\">\n";
    out_ += "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // The colour bar's gradient and the hatching of cells without a value.
    out_ += "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
    for (int s = 0; s < kStopCount; ++s) {
      out_ += "<stop offset=\"" + num(static_cast<double>(s) / (kStopCount - 1)) +
              "\" stop-color=\"" + hex(kStops[s]) + "\"/>";
    }
    out_ += "</linearGradient>\n";
    out_ +=
        "<pattern id=\"nodata\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"5\" height=\"5\" fill=\"#f2f2f2\"/>"
        "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"5\" stroke=\"#b4b4b4\" stroke-width=\"1.2\"/>"
        "</pattern></defs>\n";
  }
  void raw(const std::string& text) { out_ += text; }
  void rect(const char* cls, double x, double y, double w, double h, const std::string& attrs,
            const std::string& title = "") {
    out_ += "<rect class=\"" + std::string(cls) + "\" x=\"" + num(x) + "\" y=\"" + num(y) +
            "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" " + attrs;
    if (title.empty()) {
      out_ += "/>\n";
    } else {
      out_ += "><title>" + xml_escape(title) + "</title></rect>\n";
    }
  }
  void line(double x1, double y1, double x2, double y2) {
    out_ += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
            num(y2) + "\" stroke=\"" + kFrame + "\" stroke-width=\"1\"/>\n";
  }
  // `anchor`: start, middle or end; `extra`: further attributes.
  void text(double x, double y, const char* anchor, double size, const std::string& content,
            const std::string& extra = "") {
    out_ += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor +
            "\" font-size=\"" + num(size) + "\"" + (extra.empty() ? "" : " " + extra) + ">" +
            xml_escape(content) + "</text>\n";
  }
  std::string finish() {
    out_ += "</svg>\n";
    return std::move(out_);
  }

 private:
  std::string out_;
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
