// The outputs of bilan: the series table, the plots and the summary.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "plot/chart.hpp"
#include "plot/plot.hpp"

namespace bilan {
namespace {

using plot::fixed;

std::string optional_fixed(const std::optional<double>& v, int decimals) {
  return v ? fixed(*v, decimals) : "";
}

// A CSV field: quoted when it holds a comma or a quote.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string with_units(const std::string& what, const std::string& units) {
  return units.empty() ? what : what + " (" + units + ")";
}

// The gradient per 100 m of z.
double per_100(double gradient) { return gradient * 100; }

struct Range {
  double lo = 0, hi = 0;
  bool any = false;
  void add(double v) {
    if (!std::isfinite(v)) return;
    if (!any) {
      lo = hi = v;
      any = true;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
};

const char* const kInk = "#222222";

}  // namespace

std::string series_csv(const std::vector<Year>& years) {
  std::string out =
      "year,cells,z_min,z_max,gradient,intercept,balance,mean_of_cells,ela,aar,cumulative,note\n";
  for (const Year& y : years) {
    const bool cells = y.cells > 0;
    const bool fitted = y.profile.fitted;
    out += std::to_string(y.year) + "," + std::to_string(y.cells) + "," +
           (cells ? fixed(y.z_min, 1) : "") + "," + (cells ? fixed(y.z_max, 1) : "") + "," +
           (fitted ? fixed(per_100(y.profile.gradient), 4) : "") + "," +
           (fitted ? fixed(y.profile.intercept, 4) : "") + "," + optional_fixed(y.balance, 3) +
           "," + (cells ? fixed(y.mean_of_cells, 3) : "") + "," +
           (y.ela.kind == Ela::Kind::kOnGlacier ? fixed(y.ela.z, 1) : "") + "," +
           optional_fixed(y.aar, 3) + "," + optional_fixed(y.cumulative, 3) + "," +
           csv_field(y.note) + "\n";
  }
  return out;
}

std::string balance_svg(const std::vector<Year>& years, const Labels& labels) {
  constexpr double kLeft = 80, kTop = 70, kWidth = 720, kHeight = 300, kGap = 80, kLower = 200;
  plot::Svg svg(kLeft + kWidth + 40, kTop + kHeight + kGap + kLower + 70);
  plot::Axis x{years.empty() ? 0.0 : years.front().year - 0.5,
               years.empty() ? 1.0 : years.back().year + 0.5, "year"};
  Range b, c;
  b.add(0);
  c.add(0);
  for (const Year& y : years) {
    if (y.balance) b.add(*y.balance);
    if (y.cells > 0) b.add(y.mean_of_cells);
    if (y.cumulative) c.add(*y.cumulative);
  }
  plot::Axis yb{b.lo, b.hi, with_units("glacier-wide balance", labels.units)};
  yb.pad();
  plot::Chart top(svg, kLeft, kTop, kWidth, kHeight, x, yb);
  top.title(labels.source + ": the glacier-wide balance of each year",
            "bars: the profile over " + labels.hypsometry + "; dots: the plain mean of the cells");
  top.draw_axes(12, 6);
  top.rule_y(0, "#555555", 1);
  const double bar = std::max(1.0, kWidth / std::max<std::size_t>(years.size(), 1) * 0.7);
  for (const Year& y : years) {
    const double cx = top.px(y.year);
    if (y.balance) {
      const double v = *y.balance;
      const double y0 = top.py(std::max(v, 0.0)), y1 = top.py(std::min(v, 0.0));
      svg.rect("balance", cx - bar / 2, y0, bar, std::max(y1 - y0, 0.5),
               "fill=\"" + plot::sign_colour(v) + "\"",
               std::to_string(y.year) + ": " + fixed(v, 2));
    } else {
      svg.text(cx, top.py(0) - 4, "middle", 9, "\xC3\x97", "fill=\"#888888\"");
    }
    if (y.cells > 0) {
      svg.circle("mean_of_cells", cx, top.py(y.mean_of_cells), 2.5,
                 "fill=\"none\" stroke=\"" + std::string(kInk) + "\" stroke-width=\"1\"",
                 std::to_string(y.year) + ": plain mean " + fixed(y.mean_of_cells, 2));
    }
  }
  plot::Axis yc{c.lo, c.hi, with_units("cumulative", labels.units)};
  yc.pad();
  plot::Chart lower(svg, kLeft, kTop + kHeight + kGap, kWidth, kLower, x, yc);
  lower.title("the cumulative balance", "the sum of the balances of the years with a profile");
  lower.draw_axes(12, 5);
  lower.rule_y(0, "#555555", 1);
  std::vector<double> xs, ys;
  for (const Year& y : years) {
    if (!y.cumulative) continue;
    xs.push_back(lower.px(y.year));
    ys.push_back(lower.py(*y.cumulative));
  }
  svg.polyline(xs, ys, "class=\"cumulative\" fill=\"none\" stroke=\"#222222\" stroke-width=\"2\"");
  return svg.finish();
}

std::string profiles_svg(const run::Result& result, const std::vector<Year>& years,
                         const Hypsometry& h, const Labels& labels) {
  constexpr double kLeft = 80, kTop = 70, kWidth = 520, kHeight = 480, kGap = 30, kSide = 160;
  plot::Svg svg(kLeft + kWidth + kGap + kSide + 100, kTop + kHeight + 70);
  Range z, b;
  z.add(h.z_low());
  z.add(h.z_high());
  for (const run::Cell& cell : result.cells) {
    z.add(cell.z);
    for (std::size_t k = 0; k < years.size(); ++k) {
      if (run::has_value(cell, static_cast<int>(k))) b.add(cell.values[k]);
    }
  }
  if (!b.any) b.add(0);
  plot::Axis xa{b.lo, b.hi, with_units("balance", labels.units)};
  xa.pad();
  plot::Axis za{z.lo, z.hi, "height z (m)"};
  za.pad();
  plot::Chart chart(svg, kLeft, kTop, kWidth, kHeight, xa, za);
  chart.title(labels.source + ": balance profiles, coloured by year",
              "points: the cells with data; lines: the fitted profiles over the hypsometry");
  chart.draw_axes(8, 8);
  if (xa.lo < 0 && xa.hi > 0) {
    svg.line(chart.px(0), kTop, chart.px(0), kTop + kHeight, "#555555", 1);
  }
  const double first = years.empty() ? 0 : years.front().year;
  const double last = years.empty() ? 1 : years.back().year;
  for (std::size_t k = 0; k < years.size(); ++k) {
    const std::string colour = plot::sequential(years[k].year, first, last);
    for (const run::Cell& cell : result.cells) {
      if (!run::has_value(cell, static_cast<int>(k)) || std::isnan(cell.z)) continue;
      svg.circle("point", chart.px(cell.values[k]), chart.py(cell.z), 2.5,
                 "fill=\"" + colour + "\" fill-opacity=\"0.8\"",
                 std::to_string(years[k].year) + ": " + fixed(cell.values[k], 2) + " at " +
                     fixed(cell.z, 0) + " m");
    }
    const Profile& p = years[k].profile;
    if (!p.fitted) continue;
    const double z0 = h.z_low(), z1 = h.z_high();
    svg.line(chart.px(p.at(z0)), chart.py(z0), chart.px(p.at(z1)), chart.py(z1), colour, 1.2,
             "class=\"profile\"");
  }
  // The colour key of the years.
  const double key_x = kLeft + kWidth + kGap + kSide + 20;
  for (int i = 0; i <= 20; ++i) {
    const double t = first + (last - first) * i / 20.0;
    svg.rect("key", key_x, kTop + kHeight - (i + 1) * kHeight / 21, 14, kHeight / 21 + 0.5,
             "fill=\"" + plot::sequential(t, first, last) + "\"");
  }
  svg.text(key_x, kTop + kHeight + 18, "start", 11, "year");
  svg.text(key_x + 18, kTop + kHeight - 2, "start", 11, std::to_string(static_cast<int>(first)));
  svg.text(key_x + 18, kTop + 10, "start", 11, std::to_string(static_cast<int>(last)));
  // The hypsometry beside, on the same heights.
  double most = 0;
  for (const Band& band : h.bands) most = std::max(most, band.area);
  plot::Axis area{0, most > 0 ? most : 1,
                  h.area_unit.empty() ? "area" : "area (" + h.area_unit + ")"};
  area.pad(0.02);
  area.lo = 0;
  plot::Chart side(svg, kLeft + kWidth + kGap, kTop, kSide, kHeight, area, za);
  svg.text(side.left(), kTop - 26, "start", 12, "hypsometry");
  svg.text(side.left(), kTop - 12, "start", 11,
           h.footprint ? "the cells' footprint (a weaker estimate)" : labels.hypsometry);
  for (const Band& band : h.bands) {
    const double z_top = band.z_max > band.z_min ? band.z_max : band.z_min + 5;
    const double z_bottom = band.z_max > band.z_min ? band.z_min : band.z_min - 5;
    svg.rect("band", side.left(), side.py(z_top), side.px(band.area) - side.left(),
             std::max(side.py(z_bottom) - side.py(z_top), 0.5),
             "fill=\"#b9c7d8\" stroke=\"#7d8ea3\" stroke-width=\"0.5\"",
             fixed(band.z_min, 0) + "-" + fixed(band.z_max, 0) + " m: " + fixed(band.area, 3));
  }
  svg.rect("frame", side.left(), kTop, kSide, kHeight,
           "fill=\"none\" stroke=\"#555555\" stroke-width=\"1\"");
  svg.text(side.left() + kSide / 2, kTop + kHeight + 38, "middle", 12, area.label);
  return svg.finish();
}

std::string ela_aar_svg(const std::vector<Year>& years, const Hypsometry& h, const Labels& labels) {
  constexpr double kLeft = 80, kTop = 70, kWidth = 720, kHeight = 240, kGap = 90;
  plot::Svg svg(kLeft + kWidth + 40, kTop + 2 * kHeight + kGap + 70);
  plot::Axis x{years.empty() ? 0.0 : years.front().year - 0.5,
               years.empty() ? 1.0 : years.back().year + 0.5, "year"};
  plot::Axis za{h.z_low(), h.z_high(), "ELA (m)"};
  za.pad();
  plot::Chart ela(svg, kLeft, kTop, kWidth, kHeight, x, za);
  ela.title(labels.source + ": the equilibrium-line altitude",
            "the shaded band is the glacier's range of heights; triangles: above or below it");
  svg.rect("glacier", kLeft, ela.py(h.z_high()), kWidth, ela.py(h.z_low()) - ela.py(h.z_high()),
           "fill=\"#eef2f7\"");
  ela.draw_axes(12, 6);
  std::vector<double> xs, ys;
  for (const Year& y : years) {
    const double cx = ela.px(y.year);
    if (y.ela.kind == Ela::Kind::kOnGlacier) {
      xs.push_back(cx);
      ys.push_back(ela.py(y.ela.z));
      svg.circle("ela", cx, ela.py(y.ela.z), 3, "fill=\"#222222\"",
                 std::to_string(y.year) + ": " + fixed(y.ela.z, 0) + " m");
    } else if (y.ela.kind == Ela::Kind::kAboveGlacier || y.ela.kind == Ela::Kind::kBelowGlacier) {
      const bool above = y.ela.kind == Ela::Kind::kAboveGlacier;
      const double ty = above ? kTop + 4 : kTop + kHeight - 4;
      const std::string path =
          above ? "M" + plot::num(cx - 4) + "," + plot::num(ty + 6) + " L" + plot::num(cx + 4) +
                      "," + plot::num(ty + 6) + " L" + plot::num(cx) + "," + plot::num(ty) + " Z"
                : "M" + plot::num(cx - 4) + "," + plot::num(ty - 6) + " L" + plot::num(cx + 4) +
                      "," + plot::num(ty - 6) + " L" + plot::num(cx) + "," + plot::num(ty) + " Z";
      svg.raw("<path class=\"ela_off\" d=\"" + path + "\" fill=\"#c0504d\"><title>" +
              std::to_string(y.year) + (above ? ": above the glacier" : ": below the glacier") +
              "</title></path>\n");
    }
  }
  svg.polyline(xs, ys, "fill=\"none\" stroke=\"#888888\" stroke-width=\"1\"");
  plot::Axis aa{0, 1, "AAR"};
  aa.pad(0.03);
  plot::Chart aar(svg, kLeft, kTop + kHeight + kGap, kWidth, kHeight, x, aa);
  aar.title("the accumulation-area ratio", "the share of the hypsometry's area where b(z) > 0");
  aar.draw_axes(12, 5);
  xs.clear();
  ys.clear();
  for (const Year& y : years) {
    if (!y.aar) continue;
    xs.push_back(aar.px(y.year));
    ys.push_back(aar.py(*y.aar));
    svg.circle("aar", aar.px(y.year), aar.py(*y.aar), 3, "fill=\"#3f6fb4\"",
               std::to_string(y.year) + ": " + fixed(*y.aar, 2));
  }
  svg.polyline(xs, ys, "fill=\"none\" stroke=\"#8fa9d1\" stroke-width=\"1\"");
  return svg.finish();
}

std::string summary(const std::vector<Year>& years, const Labels& labels) {
  std::vector<int> without;
  double balance = 0, gradient = 0, plain = 0;
  int with = 0, plain_years = 0;
  for (const Year& y : years) {
    if (y.balance) {
      ++with;
      balance += *y.balance;
      gradient += y.profile.gradient;
    } else {
      without.push_back(y.year);
    }
    if (y.cells > 0) {
      plain += y.mean_of_cells;
      ++plain_years;
    }
  }
  const std::string unit = labels.units.empty() ? "" : " " + labels.units;
  std::string out = "bilan: " + labels.source + ", " + std::to_string(years.size()) + " years";
  if (!years.empty()) {
    out += " " + std::to_string(years.front().year) + "-" + std::to_string(years.back().year);
  }
  out += ", hypsometry: " + labels.hypsometry + "\n";
  out += "  years with a profile: " + std::to_string(with) +
         "; without: " + std::to_string(without.size());
  for (std::size_t i = 0; i < without.size() && i < 12; ++i) {
    out += (i == 0 ? " (" : ", ") + std::to_string(without[i]);
  }
  if (!without.empty()) out += without.size() > 12 ? ", ...)" : ")";
  out += "\n";
  if (with > 0) {
    out += "  mean glacier-wide balance: " + fixed(balance / with, 3) + unit + " a year";
    if (plain_years > 0) {
      out += " (the plain mean of the cells: " + fixed(plain / plain_years, 3) + unit + ")";
    }
    out += "\n  cumulative balance over the " + std::to_string(with) +
           " years with a profile: " + fixed(balance, 3) + unit + "\n";
    out += "  mean gradient: " + fixed(per_100(gradient / with), 4) + unit + " per 100 m\n";
  } else {
    out += "  no year has a profile: no glacier-wide balance\n";
  }
  return out;
}

}  // namespace bilan
