// SVG documents, colour scales and axis ticks.
#include "plot/plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace plot {

// Turns numbers into the text of an SVG picture. The colour functions first find a position from 0
// to 1, then blend two neighbouring stops of a ramp and write the result as hex. The axis helpers
// choose a step, list its multiples and label them with matching decimals, so the same step should
// go to ticks and tick_label. Svg appends elements to a body string in call order, which is also
// their painting order, and finish wraps them into a document.
std::string hex(const Rgb& c) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return buf;
}

Rgb along(const std::vector<Rgb>& stops, double t) {
  const int n = static_cast<int>(stops.size());
  // Written as a negation so that a NaN also takes the first stop.
  if (!(t > 0)) return stops.front();
  if (t >= 1) return stops.back();
  const double pos = t * (n - 1);
  // Capped so that stop i + 1 exists. With 11 stops, t = 0.25 gives pos 2.5: halfway between stops
  // 2 and 3. A t inside the range needs at least two stops.
  const int i = std::min(static_cast<int>(pos), n - 2);
  const double f = pos - i;
  const Rgb& a = stops[static_cast<std::size_t>(i)];
  const Rgb& b = stops[static_cast<std::size_t>(i) + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

double diverging_position(double v, double lo, double hi) {
  // Zero stays in the middle of the scale: each side is stretched to its own end.
  double t = 0.5;
  // On -8..2, v = -4 is half of the way to lo and gives 0.25, while v = 1 gives 0.75.
  if (v < 0 && lo < 0) t = 0.5 - 0.5 * std::min(1.0, v / lo);
  if (v > 0 && hi > 0) t = 0.5 + 0.5 * std::min(1.0, v / hi);
  // A range that does not cross zero is plain linear, replacing the value above: 15 on 10..20
  // gives 0.5.
  if (lo >= 0 || hi <= 0) t = hi > lo ? (v - lo) / (hi - lo) : 0.5;
  return std::clamp(t, 0.0, 1.0);
}

std::string diverging(double v, double lo, double hi) {
  return hex(along(diverging_stops(), diverging_position(v, lo, hi)));
}

std::string sign_colour(double v) {
  const std::vector<Rgb>& stops = diverging_stops();
  return hex(v < 0 ? stops[2] : stops[stops.size() - 3]);
}

std::string sequential(double v, double lo, double hi) {
  // Values beyond the range are clamped by along; equal ends take the middle, which avoids
  // dividing by zero.
  return hex(along(sequential_stops(), hi > lo ? (v - lo) / (hi - lo) : 0.5));
}

std::string fixed(double v, int decimals) {
  // Wide enough for any double under "%.2f" (309 digits before the point at most).
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string num(double v) { return fixed(v, 2); }

std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
      // there, count as below 0x20 and turn into '?'. Line breaks do become '?'.
      default:
        // A control character cannot stand in XML 1.0 text; a file name may hold one.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c;
    }
  }
  return out;
}

// Needs a range and parts above zero for the logarithm. For 2000 in 5 parts, raw is 400, mag 100
// and f 4, which rounds up to 5: a step of 500.
double nice_step(double range, int parts) {
  const double raw = range / parts;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
}

double step_for(double range, double pixels, double spacing) {
  return nice_step(range, std::max(2, static_cast<int>(pixels / spacing)));
}

std::vector<double> ticks(double lo, double hi, double step) {
  std::vector<double> out;
  // The slack of 1e-9 keeps an end tick when the division lands a hair past a whole number.
  const double first = std::ceil(lo / step - 1e-9);
  const double last = std::floor(hi / step + 1e-9);
  if (!(last - first < 100)) return out;
  // Each tick is a whole multiple of the step, so rounding errors do not add up along the axis.
  for (int i = 0; first + i <= last; ++i) out.push_back((first + i) * step);
  return out;
}

std::string tick_label(double v, double step) {
  // A step of 0.02 gives 1.7, rounded up to 2 decimals; the slack keeps 0.1 at one.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(v) < step * 1e-6) v = 0;
  return fixed(v, decimals);
}

Svg::Svg(double width, double height) : width_(width), height_(height) {}

void Svg::defs(const std::string& text) { defs_ += text; }

void Svg::raw(const std::string& text) { body_ += text; }

void Svg::rect(const char* cls, double x, double y, double w, double h, const std::string& attrs,
               const std::string& title) {
  // Only the title is escaped; cls and attrs go in as they are, so the caller must pass valid
  // markup.
  body_ += "<rect class=\"" + std::string(cls) + "\" x=\"" + num(x) + "\" y=\"" + num(y) +
           "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" " + attrs;
  if (title.empty()) {
    body_ += "/>\n";
  } else {
    body_ += "><title>" + xml_escape(title) + "</title></rect>\n";
  }
}

void Svg::line(double x1, double y1, double x2, double y2, const std::string& colour, double width,
               const std::string& extra) {
  body_ += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
           num(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + num(width) + "\"" +
           (extra.empty() ? "" : " " + extra) + "/>\n";
}

void Svg::text(double x, double y, const char* anchor, double size, const std::string& content,
               const std::string& extra) {
  body_ += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor +
           "\" font-size=\"" + num(size) + "\"" + (extra.empty() ? "" : " " + extra) + ">" +
           xml_escape(content) + "</text>\n";
}

void Svg::circle(const char* cls, double cx, double cy, double r, const std::string& attrs,
                 const std::string& title) {
  body_ += "<circle class=\"" + std::string(cls) + "\" cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
           "\" r=\"" + num(r) + "\" " + attrs;
  if (title.empty()) {
    body_ += "/>\n";
  } else {
    body_ += "><title>" + xml_escape(title) + "</title></circle>\n";
  }
}

void Svg::polyline(const std::vector<double>& xs, const std::vector<double>& ys,
                   const std::string& attrs) {
  body_ += "<polyline points=\"";
  // Stops at the shorter list, leaving unpaired coordinates out.
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    if (i > 0) body_ += ' ';
    body_ += num(xs[i]) + "," + num(ys[i]);
  }
  body_ += "\" " + attrs + "/>\n";
}

// Leaves the collected text in place, so more elements can be added and the document built again.
// The background comes before the body so that it lies beneath it.
std::string Svg::finish() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width_) + "\" height=\"" +
         num(height_) + "\" viewBox=\"0 0 " + num(width_) + " " + num(height_) +
         "\" font-family=\"sans-serif\" fill=\"#222222\">\n";
  out += "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  if (!defs_.empty()) out += "<defs>" + defs_ + "</defs>\n";
  out += body_;
  out += "</svg>\n";
  return out;
}

}  // namespace plot
