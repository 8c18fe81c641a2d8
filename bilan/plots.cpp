// The plots of bilan: the balance and its cumulative curve, the profiles year by year beside
// the hypsometry, and the ELA and AAR over time.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "plot/chart.hpp"
#include "plot/plot.hpp"

namespace bilan {
namespace {

using plot::fixed;
using plot::num;

// Draws a series as SVG documents: the yearly and cumulative balance, a grid of yearly profiles
// beside the hypsometry, the ELA above the AAR, and a map of the samples. The drawing functions
// follow one path: collect the ranges of the values, make padded axes from them, place charts on a
// canvas sized from fixed margins, then draw and return the finished text. SVG paints in the order
// of its elements, so backgrounds such as the grey gap columns have to be drawn before the curves
// and marks. Curves over time are cut into runs of years that have a value, so a line never
// bridges a gap.
const char* const kInk = "#222222";
const char* const kLent = "#b8b8b8";  // the fill of a balance from the mean gradient

std::string title_of(const Labels& labels) {
  return labels.glacier.empty() ? labels.source : labels.glacier;
}

// A line of legend at (x, y): a mark drawn by `mark` at its left, then `text`.
template <typename Mark>
double legend(plot::Svg& svg, double x, double y, const std::string& text, Mark mark) {
  // The mark is centred a little above the text's baseline, and the text starts clear of it.
  mark(x + 6, y - 4);
  svg.text(x + 16, y, "start", 11, text);
  // The x at which the next entry can start, from an estimated 6.2 pixels a byte: a text of 10
  // letters gives x + 88. A character such as × takes two bytes in UTF-8 and so reserves a little
  // more room.
  return x + 26 + 6.2 * static_cast<double>(text.size());
}

void cross(plot::Svg& svg, double cx, double cy, const std::string& colour) {
  svg.line(cx - 3.5, cy - 3.5, cx + 3.5, cy + 3.5, colour, 1.5);
  svg.line(cx - 3.5, cy + 3.5, cx + 3.5, cy - 3.5, colour, 1.5);
}

// The runs of consecutive years for which `has` holds, as index ranges [first, last].
template <typename Has>
std::vector<std::pair<std::size_t, std::size_t>> runs(const std::vector<Year>& years, Has has) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < years.size(); ++i) {
    if (!has(years[i])) continue;
    // An index right after the last run's end extends that run; any other opens a new one. With
    // yes, yes, no, yes the result is {0, 1} and {3, 3}. Neighbours are judged by position in the
    // vector, not by the year's number.
    if (!out.empty() && out.back().second + 1 == i) {
      out.back().second = i;
    } else {
      out.push_back({i, i});
    }
  }
  return out;
}

plot::Axis year_axis(const std::vector<Year>& years) {
  // Half a year of room at both ends lets a column centred on the first or last year fit: 1990 to
  // 2000 gives 1989.5 to 2000.5. Without years the axis runs from 0 to 1, so that it still has a
  // width.
  return {years.empty() ? 0.0 : years.front().year - 0.5,
          years.empty() ? 1.0 : years.back().year + 0.5, "year"};
}

// The cumulative curve: from 0 at the start of the first year with a balance, one point at the
// end of every year; a year without a balance breaks it, and the next run goes on from the
// level it had.
void cumulative_curve(plot::Svg& svg, const plot::Chart& c, const std::vector<Year>& years) {
  double level = 0;
  for (const auto& [first, last] :
       runs(years, [](const Year& y) { return y.balance.has_value(); })) {
    // A run opens with an extra point at the start of its first year, at the level carried over
    // from the run before. The years 1990 and 1991 thus give three points, at 1989.5, 1990.5 and
    // 1991.5.
    std::vector<double> xs{c.px(years[first].year - 0.5)}, ys{c.py(level)};
    for (std::size_t i = first; i <= last; ++i) {
      // Read without a check: a year that has a balance must have its cumulative value set too.
      level = *years[i].cumulative;
      xs.push_back(c.px(years[i].year + 0.5));
      ys.push_back(c.py(level));
    }
    svg.polyline(xs, ys,
                 "class=\"cumulative\" fill=\"none\" stroke=\"#222222\" stroke-width=\"2\"");
  }
}

// Shades the years without data on chart `c`.
void shade_gaps(plot::Svg& svg, const plot::Chart& c, const std::vector<Year>& years) {
  for (const Year& y : years) {
    if (y.method != Method::kNone) continue;
    svg.rect("gap", c.px(y.year - 0.5), c.top(), c.px(y.year + 0.5) - c.px(y.year - 0.5),
             c.height(), "fill=\"#f1f1f1\"", std::to_string(y.year) + ": no data");
  }
}

// The hypsometry as a histogram of `width` by `height` pixels at (left, top), its heights on
// `za`, with the ticks of both axes, and its source below it.
void hypsometry_panel(plot::Svg& svg, double left, double top, double width, double height,
                      const plot::Axis& za, const Hypsometry& h, const Labels& labels) {
  double most = 0;
  for (const Band& band : h.bands) most = std::max(most, band.area);
  // Without any area the axis still needs a width, so it runs to 1.
  plot::Axis area{0, most > 0 ? most : 1,
                  h.area_unit.empty() ? "area" : "area (" + h.area_unit + ")"};
  area.pad(0.02);
  // Set back to 0 after the padding, so that the bars start at the left edge of the chart.
  area.lo = 0;
  plot::Chart side(svg, left, top, width, height, area, za);
  side.title("hypsometry");
  side.draw_axes(3, 8);
  for (const Band& band : h.bands) {
    // A band whose limits coincide would have no height, so it is drawn 10 m tall about its
    // height: 1200 to 1200 covers 1195 to 1205. The tooltip still gives the band's own limits.
    const double z_top = band.z_max > band.z_min ? band.z_max : band.z_min + 5;
    const double z_bottom = band.z_max > band.z_min ? band.z_min : band.z_min - 5;
    // The height is at least half a pixel, so that a thin band does not vanish.
    svg.rect("band", side.left(), side.py(z_top), side.px(band.area) - side.left(),
             std::max(side.py(z_bottom) - side.py(z_top), 0.5),
             "fill=\"#b9c7d8\" stroke=\"#7d8ea3\" stroke-width=\"0.5\"",
             fixed(band.z_min, 0) + "-" + fixed(band.z_max, 0) + " m: " + fixed(band.area, 3));
  }
  // The source, on two lines where it names a glacier of a file.
  const std::string source =
      h.footprint ? "the cells' footprint (a weaker estimate)" : labels.hypsometry;
  // The text is split before "of", so the second line begins with that word. When it does not
  // occur, the position is npos, substr takes the whole text, and the second line is skipped.
  const std::size_t of = source.find(" of ");
  const double below = side.top() + side.height() + 58;
  svg.text(side.left(), below, "start", 11, source.substr(0, of));
  if (of != std::string::npos)
    svg.text(side.left(), below + 14, "start", 11, source.substr(of + 1));
}

// One year's small panel on `c`: its data, and its profile over the hypsometry's heights,
// solid over the data's heights and dashed beyond, clipped to the panel (`id` names the clip).
void year_panel(plot::Svg& svg, const plot::Chart& c, const Year& y,
                const std::vector<Sample>& samples, const Hypsometry& h, const std::string& id) {
  const plot::Axis& xa = c.x_axis();
  svg.rect("panel", c.left(), c.top(), c.width(), c.height(),
           "fill=\"" + std::string(y.method == Method::kNone ? "#f1f1f1" : "white") +
               "\" stroke=\"#999999\" stroke-width=\"0.7\"");
  // The zero rule is drawn only when 0 lies strictly inside the axis; otherwise it would fall on
  // the frame or outside it.
  if (xa.lo < 0 && xa.hi > 0) {
    svg.line(c.px(0), c.top(), c.px(0), c.top() + c.height(), "#cccccc", 0.7);
  }
  const char* status = y.samples == 0 ? " no data" : y.method == Method::kNone ? " no profile" : "";
  svg.text(c.left() + 4, c.top() + 12, "start", 10, std::to_string(y.year) + status);
  // The samples come before the test of the method, so a year that has data but no profile still
  // shows its dots.
  for (const Sample& q : samples) {
    svg.circle("point", c.px(q.value), c.py(q.z), 1.8, "fill=\"#3f6fb4\"",
               std::to_string(y.year) + ": " + fixed(q.value, 2) + " at " + fixed(q.z, 0) + " m");
  }
  // Leaves before the clip group is opened, so the markup stays balanced.
  if (y.method == Method::kNone) return;
  // The profile runs over the whole hypsometry, while the balance axis covers only the samples, so
  // an extrapolated end can lie outside the panel. The clip path cuts it at the frame, and its id
  // must be unique in the document.
  svg.defs("<clipPath id=\"" + id + "\"><rect x=\"" + num(c.left()) + "\" y=\"" + num(c.top()) +
           "\" width=\"" + num(c.width()) + "\" height=\"" + num(c.height()) + "\"/></clipPath>\n");
  svg.raw("<g clip-path=\"url(#" + id + ")\">\n");
  const std::string colour = y.method == Method::kProfile ? kInk : "#888888";
  // The heights where the line may bend: both ends of the hypsometry and the knots strictly
  // between them. Sorted, each neighbouring pair gives one straight segment; a knot on an end is
  // left out, as it would add a segment of no length.
  std::vector<double> at_z{h.z_low(), h.z_high()};
  for (const double knot : y.profile.knots()) {
    if (knot > h.z_low() && knot < h.z_high()) at_z.push_back(knot);
  }
  std::sort(at_z.begin(), at_z.end());
  for (std::size_t i = 0; i + 1 < at_z.size(); ++i) {
    // The midpoint decides the style of a whole segment. With a hypsometry from 1000 to 2000 m,
    // data from 1200 to 1700 m and knots at those two heights, the midpoints are 1100, 1450 and
    // 1850, so only the middle segment is solid.
    const double mid = (at_z[i] + at_z[i + 1]) / 2;
    const bool inside = mid >= y.z_min && mid <= y.z_max;
    svg.line(c.px(y.profile.at(at_z[i])), c.py(at_z[i]), c.px(y.profile.at(at_z[i + 1])),
             c.py(at_z[i + 1]), colour, 1.2,
             std::string("class=\"profile\"") + (inside ? "" : " stroke-dasharray=\"3 2\""));
  }
  svg.raw("</g>\n");
}

}  // namespace

std::string balance_svg(const Series& s, const Labels& labels) {
  const std::vector<Year>& years = s.years;
  constexpr double kLeft = 80, kTop = 70, kWidth = 720, kHeight = 300, kGap = 140, kLower = 200;
  plot::Svg svg(kLeft + kWidth + 40, kTop + kHeight + kGap + kLower + 70);
  const plot::Axis x = year_axis(years);
  // Both ranges start from 0, so the zero rule is on both charts even when all the values have one
  // sign.
  Range b, c;
  b.add(0);
  c.add(0);
  for (const Year& y : years) {
    // Both ends of the error bar enter the range, so that it fits on the chart: a balance of -1.2
    // with an error of 0.3 adds -0.9 and -1.5. A missing error counts as 0.
    if (y.balance) b.add(*y.balance + y.se.value_or(0));
    if (y.balance) b.add(*y.balance - y.se.value_or(0));
    if (y.samples > 0) b.add(y.mean_of_samples);
    if (y.cumulative) c.add(*y.cumulative);
  }
  plot::Axis yb{b.lo, b.hi, with_units("glacier-wide balance", labels.units)};
  yb.pad();
  plot::Chart top(svg, kLeft, kTop, kWidth, kHeight, x, yb);
  top.title(title_of(labels) + ": the glacier-wide balance of each year",
            "the profile over " + labels.hypsometry);
  // The grey columns go first, so that the axes, the zero rule and the bars lie on top of them.
  shade_gaps(svg, top, years);
  top.draw_axes(12, 6);
  top.rule_y(0, "#555555", 1);
  // A bar takes 70% of its year's share of the width: 40 years give 720 / 40 * 0.7 = 12.6 pixels.
  // It never gets thinner than one pixel, and the inner maximum avoids a division by zero for an
  // empty series.
  const double bar = std::max(1.0, kWidth / std::max<std::size_t>(years.size(), 1) * 0.7);
  for (const Year& y : years) {
    const double cx = top.px(y.year);
    if (y.balance) {
      const double v = *y.balance;
      const bool own = y.method == Method::kProfile;
      // Pixels grow downwards, so y0 is the upper edge. A gain reaches from its value down to the
      // zero line, a loss from the zero line down to its value; either way y1 - y0 is not
      // negative.
      const double y0 = top.py(std::max(v, 0.0)), y1 = top.py(std::min(v, 0.0));
      // A balance of 0, or close to it, still gets a bar half a pixel high.
      svg.rect(own ? "balance" : "balance_lent", cx - bar / 2, y0, bar, std::max(y1 - y0, 0.5),
               "fill=\"" + (own ? plot::sign_colour(v) : std::string(kLent)) + "\"",
               std::to_string(y.year) + ": " + fixed(v, 2) + " (" + name_of(y.method) + ")");
      if (y.se) {
        svg.line(cx, top.py(v - *y.se), cx, top.py(v + *y.se), kInk, 1, "class=\"se\"");
      }
    }
    // Both the years with a lent gradient and those without a method get the cross, just above the
    // zero line. The bar under it, or its absence, tells them apart.
    if (y.method != Method::kProfile) cross(svg, cx, top.py(0) - 8, kInk);
    if (y.samples > 0) {
      svg.circle("mean_of_samples", cx, top.py(y.mean_of_samples), 2.5,
                 "fill=\"none\" stroke=\"" + std::string(kInk) + "\" stroke-width=\"1\"",
                 std::to_string(y.year) + ": plain mean " + fixed(y.mean_of_samples, 2));
    }
  }
  // The legend, below the axis label.
  double lx = kLeft;
  const double ly = kTop + kHeight + 58;
  // Each entry returns where the next one starts. The keys repeat the colours and the cross used
  // for the bars above, so a change of either has to be made in both.
  lx = legend(svg, lx, ly, "the year's profile (loss, gain; the line: one standard error)",
              [&](double mx, double my) {
                svg.rect("key", mx - 6, my - 5, 6, 10, "fill=\"" + plot::sign_colour(-1) + "\"");
                svg.rect("key", mx, my - 5, 6, 10, "fill=\"" + plot::sign_colour(1) + "\"");
              });
  lx = legend(svg, lx, ly, "× no profile of its own: the mean gradient, grey",
              [&](double mx, double my) {
                svg.rect("key", mx - 5, my - 5, 10, 10, "fill=\"" + std::string(kLent) + "\"");
                cross(svg, mx, my, kInk);
              });
  svg.text(kLeft, ly + 18, "start", 11,
           "○ the plain mean of the " +
               std::string(s.kind == Input::Kind::kCells ? "cells" : "points") +
               "; × alone on a grey column: no data that year");
  plot::Axis yc{c.lo, c.hi, with_units("cumulative", labels.units)};
  yc.pad();
  // Uses the same x axis and width as the upper chart, so the years of both line up. The y axis is
  // its own, since a sum over many years can go far beyond a single year's balance.
  plot::Chart lower(svg, kLeft, kTop + kHeight + kGap, kWidth, kLower, x, yc);
  lower.title("the cumulative balance",
              "from 0 at the start, the sum of the years with a balance: " + years_summed(s));
  shade_gaps(svg, lower, years);
  lower.draw_axes(12, 5);
  lower.rule_y(0, "#555555", 1);
  cumulative_curve(svg, lower, years);
  return svg.finish();
}

std::string profiles_svg(const Input& input, const Series& s, const Hypsometry& h,
                         const Labels& labels) {
  const std::vector<Year>& years = s.years;
  constexpr double kLeft = 80, kTop = 80, kSide = 170, kHeight = 460, kGap = 110;
  constexpr double kPanel = 92, kSpace = 10;
  constexpr int kColumns = 8;
  // Rounds up to full rows: 17 years give (17 + 7) / 8 = 3. An empty series still counts one row,
  // which keeps the grid's height positive.
  const int rows = std::max(1, static_cast<int>((years.size() + kColumns - 1) / kColumns));
  const double grid_left = kLeft + kSide + kGap;
  const double grid_height = rows * (kPanel + kSpace);
  // The canvas follows the taller of the hypsometry and the grid. A row takes 102 pixels, so the
  // grid passes the 460 of the hypsometry from its fifth row on, that is from 33 years.
  plot::Svg svg(grid_left + kColumns * (kPanel + kSpace) + 30,
                kTop + std::max(kHeight, grid_height) + 90);
  Range z, b;
  // The height axis spans the hypsometry and the samples together, so that a sample outside the
  // glacier's heights is still on its panel. The balance axis takes the samples only, and
  // year_panel clips what the profiles draw beyond it.
  z.add(h.z_low());
  z.add(h.z_high());
  for (const auto& samples : input.samples) {
    for (const Sample& q : samples) {
      z.add(q.z);
      b.add(q.value);
    }
  }
  // Without any sample the range would have no limits, so it is given 0 before the axis is made.
  if (!b.any) b.add(0);
  plot::Axis za{z.lo, z.hi, "height (m a.s.l.)"};
  za.pad();
  plot::Axis xa{b.lo, b.hi, with_units("balance", labels.units)};
  xa.pad();
  hypsometry_panel(svg, kLeft, kTop, kSide, kHeight, za, h, labels);
  svg.text(grid_left, kTop - 44, "start", 16,
           title_of(labels) + ": the balance profile of each year", "font-weight=\"bold\"");
  svg.text(grid_left, kTop - 26, "start", 12,
           "dots: the " + std::string(input.noun()) +
               "; line: the profile, solid over the heights of the data, dashed beyond; grey: "
               "the mean gradient");
  // The small panels carry no ticks, so their common limits are given in words. They are read
  // after the padding and are therefore the limits really drawn.
  svg.text(grid_left, kTop - 10, "start", 11,
           "every panel: " + xa.label + " across from " + fixed(xa.lo, 1) + " to " +
               fixed(xa.hi, 1) + ", height up from " + fixed(za.lo, 0) + " to " + fixed(za.hi, 0) +
               " m; the vertical rule is 0");
  for (std::size_t k = 0; k < years.size(); ++k) {
    // Fills the grid row by row: with 8 columns, index 10 lands in column 2 of row 1, both counted
    // from 0.
    const int col = static_cast<int>(k) % kColumns, row = static_cast<int>(k) / kColumns;
    const plot::Chart panel(svg, grid_left + col * (kPanel + kSpace),
                            kTop + row * (kPanel + kSpace), kPanel, kPanel, xa, za);
    // The samples are matched to the years by index, so the input must hold one list of samples
    // for each year of the series, in the same order.
    year_panel(svg, panel, years[k], input.samples[k], h, "p" + std::to_string(k));
  }
  return svg.finish();
}

std::string ela_aar_svg(const Series& s, const Hypsometry& h, const Labels& labels) {
  const std::vector<Year>& years = s.years;
  constexpr double kLeft = 80, kTop = 70, kWidth = 720, kHeight = 240, kGap = 110;
  plot::Svg svg(kLeft + kWidth + 40, kTop + 2 * kHeight + kGap + 90);
  const plot::Axis x = year_axis(years);
  // The axis covers the glacier's heights only. An ELA above or below them has no place on it and
  // is marked by a triangle at the edge instead.
  plot::Axis za{h.z_low(), h.z_high(), "ELA (m a.s.l.)"};
  za.pad();
  plot::Chart ela(svg, kLeft, kTop, kWidth, kHeight, x, za);
  ela.title(title_of(labels) + ": the equilibrium-line altitude",
            "the shaded band is the glacier's range of heights; triangles: above or below it");
  shade_gaps(svg, ela, years);
  // The upper height has the smaller pixel value, so the band starts there and its height is the
  // difference of the two.
  svg.rect("glacier", kLeft, ela.py(h.z_high()), kWidth, ela.py(h.z_low()) - ela.py(h.z_high()),
           "fill=\"#eef2f7\"");
  ela.draw_axes(12, 6);
  auto on_glacier = [](const Year& y) { return y.ela.kind == Ela::Kind::kOnGlacier; };
  // A year whose ELA is off the glacier, or that has none, ends the line here, just as a year
  // without data does.
  for (const auto& [first, last] : runs(years, on_glacier)) {
    std::vector<double> xs, ys;
    for (std::size_t i = first; i <= last; ++i) {
      xs.push_back(ela.px(years[i].year));
      ys.push_back(ela.py(years[i].ela.z));
    }
    svg.polyline(xs, ys, "fill=\"none\" stroke=\"#888888\" stroke-width=\"1\"");
  }
  for (const Year& y : years) {
    const double cx = ela.px(y.year);
    const bool own = y.method == Method::kProfile;
    // A filled mark stands for a year's own profile, a hollow one for the mean gradient. The AAR
    // chart below uses the same code in another colour.
    const std::string fill = own ? "fill=\"#222222\"" : "fill=\"white\" stroke=\"#222222\"";
    if (y.ela.kind == Ela::Kind::kOnGlacier) {
      svg.circle(
          "ela", cx, ela.py(y.ela.z), 3, fill,
          std::to_string(y.year) + ": " + fixed(y.ela.z, 0) + " m (" + name_of(y.method) + ")");
    } else if (y.ela.kind == Ela::Kind::kAboveGlacier || y.ela.kind == Ela::Kind::kBelowGlacier) {
      const bool above = y.ela.kind == Ela::Kind::kAboveGlacier;
      // The tip lies 4 pixels inside the frame and the base 6 pixels further in. With the frame
      // from 70 to 310, a triangle pointing up has its tip at 74 and its base at 80, one pointing
      // down 306 and 300.
      const double ty = above ? kTop + 4 : kTop + kHeight - 4;
      const double base = above ? ty + 6 : ty - 6;
      svg.raw("<path class=\"ela_off\" d=\"M" + num(cx - 4) + "," + num(base) + " L" + num(cx + 4) +
              "," + num(base) + " L" + num(cx) + "," + num(ty) + " Z\" fill=\"#c0504d\"><title>" +
              std::to_string(y.year) + (above ? ": above the glacier" : ": below the glacier") +
              "</title></path>\n");
    }
  }
  // A share lies between 0 and 1, so the axis is fixed and does not follow the data. The padding
  // keeps marks at exactly 0 or 1 off the frame.
  plot::Axis aa{0, 1, "AAR"};
  aa.pad(0.03);
  plot::Chart aar(svg, kLeft, kTop + kHeight + kGap, kWidth, kHeight, x, aa);
  aar.title("the accumulation-area ratio", "the share of the hypsometry's area where b(z) > 0");
  shade_gaps(svg, aar, years);
  aar.draw_axes(12, 5);
  for (const auto& [first, last] : runs(years, [](const Year& y) { return y.aar.has_value(); })) {
    std::vector<double> xs, ys;
    for (std::size_t i = first; i <= last; ++i) {
      xs.push_back(aar.px(years[i].year));
      ys.push_back(aar.py(*years[i].aar));
    }
    svg.polyline(xs, ys, "fill=\"none\" stroke=\"#8fa9d1\" stroke-width=\"1\"");
  }
  for (const Year& y : years) {
    if (!y.aar) continue;
    const bool own = y.method == Method::kProfile;
    svg.circle("aar", aar.px(y.year), aar.py(*y.aar), 3,
               own ? "fill=\"#3f6fb4\"" : "fill=\"white\" stroke=\"#3f6fb4\"",
               std::to_string(y.year) + ": " + fixed(*y.aar, 2) + " (" + name_of(y.method) + ")");
  }
  const double ly = kTop + 2 * kHeight + kGap + 60;
  svg.text(kLeft, ly, "start", 11,
           "● the year's profile   ○ the mean gradient (no profile of its own)   grey column: no "
           "data, the curves break there");
  return svg.finish();
}

namespace {

// The colour scale of the stake map: symmetric about zero at the 95th percentile of |value|
// (nearest rank), so that a few extreme stakes do not wash out the rest; 1 without values.
double stake_limit(const Input& input) {
  std::vector<double> magnitudes;
  for (const auto& samples : input.samples) {
    for (const Sample& q : samples) magnitudes.push_back(std::fabs(q.value));
  }
  if (magnitudes.empty()) return 1;
  std::sort(magnitudes.begin(), magnitudes.end());
  // Rounds 95% of the count up in whole numbers: 40 values give (3800 + 99) / 100 = 38, which
  // leaves the two largest above the limit, and 10 values give 10, the largest itself.
  const std::size_t rank = (magnitudes.size() * 95 + 99) / 100;
  // The rank counts from 1, the vector from 0.
  const double limit = magnitudes[std::max<std::size_t>(rank, 1) - 1];
  // When the chosen value is 0, the scale falls back to 1, because limits of -0 and +0 would leave
  // it no width.
  return limit > 0 ? limit : 1;
}

// The axes of a map of `width` by `height` pixels over the positions in `x` and `y`, padded,
// with one scale for both, so that the map is not stretched.
std::pair<plot::Axis, plot::Axis> equal_axes(Range x, Range y, double width, double height) {
  // Without positions the map is centred on (0, 0). The ranges are passed by value, so the
  // caller's own stay as they were.
  if (!x.any) x.add(0), y.add(0);
  // The margin is 6% of the larger extent, counted as at least 100 m. A single stake thus gets 6 m
  // on each side instead of a map of no size.
  const double pad = std::max({x.hi - x.lo, y.hi - y.lo, 100.0}) * 0.06;
  // The direction that needs more metres a pixel sets the scale for both. Positions over 1000 by
  // 200 m on 560 by 480 pixels have a margin of 60 m: 1120 / 560 = 2 beats 320 / 480, so the map
  // shows 1120 by 960 m about the centre.
  const double per_pixel =
      std::max((x.hi - x.lo + 2 * pad) / width, (y.hi - y.lo + 2 * pad) / height);
  const double cx = (x.lo + x.hi) / 2, cy = (y.lo + y.hi) / 2;
  return {{cx - per_pixel * width / 2, cx + per_pixel * width / 2, "x (m)"},
          {cy - per_pixel * height / 2, cy + per_pixel * height / 2, "y (m)"}};
}

// The colour bar of the stake map at (x, y), `height` high: the scale's stops as a gradient
// from -limit (bottom) to +limit (top), with the ends and zero labelled.
void stake_colour_bar(plot::Svg& svg, double x, double y, double height, double limit,
                      const std::string& caption) {
  const std::vector<plot::Rgb>& stops = plot::diverging_stops();
  // The gradient runs from y = 1 to y = 0, from bottom to top, so that the first stop lies at the
  // -limit end.
  std::string gradient = "<linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (std::size_t i = 0; i < stops.size(); ++i) {
    // The stops are spaced evenly from 0 to 1, which needs at least two of them: five would lie at
    // 0, 0.25, 0.5, 0.75 and 1.
    gradient += "<stop offset=\"" + fixed(static_cast<double>(i) / (stops.size() - 1), 3) +
                "\" stop-color=\"" + plot::hex(stops[i]) + "\"/>";
  }
  svg.defs(gradient + "</linearGradient>\n");
  svg.rect("scale", x, y, 16, height,
           "fill=\"url(#scale)\" stroke=\"#777777\" stroke-width=\"0.7\"");
  for (const double v : {-limit, 0.0, limit}) {
    // The position on the scale grows upwards and pixels grow downwards, hence 1 minus the
    // position.
    const double at = y + height * (1 - plot::diverging_position(v, -limit, limit));
    svg.text(x + 22, at + 4, "start", 11, (v > 0 ? "+" : "") + fixed(v, 2));
  }
  svg.text(x, y - 10, "start", 11, caption);
}

}  // namespace

std::string stakes_svg(const Input& input, const Labels& labels) {
  constexpr double kLeft = 90, kTop = 70, kWidth = 560, kHeight = 480;
  plot::Svg svg(kLeft + kWidth + 150, kTop + kHeight + 70);
  Range x, y;
  std::size_t count = 0;
  for (const auto& samples : input.samples) {
    for (const Sample& q : samples) {
      x.add(q.x);
      y.add(q.y);
      ++count;
    }
  }
  const auto [xa, ya] = equal_axes(x, y, kWidth, kHeight);
  plot::Chart map(svg, kLeft, kTop, kWidth, kHeight, xa, ya);
  const std::string noun = input.noun();
  map.title(title_of(labels) + ": where the " + noun + " stand",
            std::to_string(count) + " " + noun + " of " + std::to_string(input.years.size()) +
                " years, each coloured by its value; a later year is drawn over an earlier one");
  map.draw_axes(6, 6);
  const double limit = stake_limit(input);
  // The order of this loop is what puts a later year over an earlier one. The years and the lists
  // of samples are matched by index.
  for (std::size_t k = 0; k < input.samples.size(); ++k) {
    for (const Sample& q : input.samples[k]) {
      svg.circle("stake", map.px(q.x), map.py(q.y), 3.2,
                 "fill=\"" + plot::diverging(q.value, -limit, limit) +
                     "\" stroke=\"#444444\" stroke-width=\"0.4\"",
                 std::to_string(input.years[k]) + ": " + fixed(q.value, 2) + " at " +
                     fixed(q.z, 0) + " m");
    }
  }
  // Takes the same limit as the circles, so that the labels on the bar fit their colours.
  stake_colour_bar(svg, kLeft + kWidth + 30, kTop + 30, 220, limit,
                   with_units("value", labels.units));
  return svg.finish();
}

}  // namespace bilan
