// plot: the SVG drawing shared by the programs beside file8b (carte's maps, bilan's charts).
//
// An `Svg` collects the elements of one picture and hands back the whole document; its
// texts are escaped for XML.  Colour scales map a number to a colour along published ramps
// that stay readable with the common forms of colour blindness (ramps.cpp gives their
// values and sources): a diverging one for signed values such as balances (ColorBrewer's
// RdBu: losses red, gains blue, zero light grey) and a sequential one for an ordered quantity
// such as a count or the year (viridis: dark purple through teal to yellow).  Axis helpers
// pick round tick steps and label them.  Nothing here reads or writes a file.
#ifndef FILE8B_PLOT_PLOT_HPP_
#define FILE8B_PLOT_PLOT_HPP_

#include <string>
#include <string_view>
#include <vector>

namespace plot {

// A colour as red, green and blue from 0 to 255.
struct Rgb {
  double r, g, b;
};

// "#rrggbb" of `c`, each channel rounded and clamped to 0..255.
std::string hex(const Rgb& c);

// The colour at t in [0, 1] along `stops` spaced evenly (t outside is clamped).
Rgb along(const std::vector<Rgb>& stops, double t);

// The diverging scale: its 11 stops from -1 (losses, darkest red) through 0 (light grey, the
// middle stop) to +1 (gains, darkest blue), and the colour of `v` on the scale lo..hi, zero
// in the middle when lo < 0 < hi; values beyond the range take the end colours.
const std::vector<Rgb>& diverging_stops();
std::string diverging(double v, double lo, double hi);
// One colour for each sign, for bars that show a loss or a gain: the third stop from the red
// end of the diverging scale when v < 0, else the third from the blue end.
std::string sign_colour(double v);
// Where `v` lies along the diverging scale lo..hi, from 0 (lo) to 1 (hi), clamped: zero at
// 0.5 when lo < 0 < hi, each side stretched to its own end.  `diverging` takes its colour
// there, and a colour bar of the stops spaced evenly places `v` there.
double diverging_position(double v, double lo, double hi);

// The sequential scale for an ordered quantity: its 256 stops from dark purple through teal
// to yellow, and the colour of `v` on lo..hi (lo the first stop, hi the last).
const std::vector<Rgb>& sequential_stops();
std::string sequential(double v, double lo, double hi);

// `v` with `decimals` decimals, as printf's "%.*f" gives it ("-0.00" for a negative zero).
std::string fixed(double v, int decimals);

// A number for an SVG attribute: two decimals.
std::string num(double v);

// `text` with the characters that XML gives a meaning to written as entities, and control
// characters (which XML 1.0 cannot hold) as '?'.
std::string xml_escape(std::string_view text);

// A round step of 1, 2 or 5 times a power of ten that cuts `range` into about `parts`.
double nice_step(double range, int parts);

// A round step for an axis of `range` drawn over `pixels`, with ticks about `spacing` pixels
// apart (at least two parts).
double step_for(double range, double pixels, double spacing);

// The multiples of `step` from lo to hi; none when there would be more than a hundred.
std::vector<double> ticks(double lo, double hi, double step);

// A tick label: as many decimals as the step needs, and no "-0".
std::string tick_label(double v, double step);

// Appends SVG elements to a document of the given size in pixels.
class Svg {
 public:
  Svg(double width, double height);
  // Adds text to the <defs> of the document (gradients, patterns), which comes first.
  void defs(const std::string& text);
  // Adds raw SVG text (a group, a path) as it is.
  void raw(const std::string& text);
  // A rectangle of class `cls` with further attributes `attrs`, and a tooltip `title`.
  void rect(const char* cls, double x, double y, double w, double h, const std::string& attrs,
            const std::string& title = "");
  // A line of `colour` and `width`.
  void line(double x1, double y1, double x2, double y2, const std::string& colour = "#555555",
            double width = 1, const std::string& extra = "");
  // A text at (x, y); `anchor`: start, middle or end; `extra`: further attributes.
  void text(double x, double y, const char* anchor, double size, const std::string& content,
            const std::string& extra = "");
  // A circle of class `cls`.
  void circle(const char* cls, double cx, double cy, double r, const std::string& attrs,
              const std::string& title = "");
  // A polyline through the points (xs[i], ys[i]).
  void polyline(const std::vector<double>& xs, const std::vector<double>& ys,
                const std::string& attrs);
  // The finished document.
  std::string finish();

 private:
  double width_, height_;
  std::string defs_, body_;
};

}  // namespace plot

#endif  // FILE8B_PLOT_PLOT_HPP_
