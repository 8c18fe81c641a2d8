// Reading a glacier's hypsometry: the RGI regional file, a plain table of bands, or the
// footprint of the written cells.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "recio/recio.hpp"

namespace bilan {
namespace {

using text::at_line;
using text::not_a_number;
using text::number;
using text::read_lines;
using text::split;
using text::trim;

// The Earth's surface in km²: no glacier's area reaches it.
constexpr double kEarthKm2 = 5.1e8;

// The value RGI writes in every band of a glacier without a usable elevation model.
constexpr double kNoShare = -9;

std::string shown(double v) { return recio::shortest(v); }

// The band centres of an RGI header line "RGIId,GLIMSId,Area,25,75,...".
bool rgi_centres(const std::string& path, const std::vector<std::string>& head,
                 const std::string& line, std::vector<double>* centres, std::string* error) {
  // Three fixed columns and at least one band centre are needed; the second column's name is not
  // checked.
  if (head.size() < 4 || head[0] != "RGIId" || head[2] != "Area") {
    *error = at_line(path, 0) + "not the header of an RGI hypsometry file (RGIId,GLIMSId,Area," +
             "then band centres): " + recio::quote(line);
    return false;
  }
  // Centres start at the fourth column, so centres[k] belongs to head[k + 3]; rgi_bands relies on
  // that offset.
  for (std::size_t c = 3; c < head.size(); ++c) {
    double v = 0;
    if (!number(head[c], &v)) {
      *error = at_line(path, 0) + "cannot read a band centre from " + recio::quote(head[c]);
      return false;
    }
    centres->push_back(v);
  }
  return true;
}

// The bands of the glacier's row `f` (line `i` of `path`) under `head` and its centres.
bool rgi_bands(const std::string& path, std::size_t i, const std::vector<std::string>& f,
               const std::vector<std::string>& head, const std::vector<double>& centres,
               Hypsometry* h, std::string* error) {
  // The caller has checked that the row has as many fields as the header, so f[2] exists and the
  // shares match the centres one to one.
  const std::string at = at_line(path, i);
  const std::string& id = f[0];
  double area = 0;
  if (!number(f[2], &area)) {
    *error = at + not_a_number("the glacier's Area", f[2]);
    return false;
  }
  // Zero passes here and is refused below, together with a glacier that has no bands.
  if (area < 0 || area > kEarthKm2) {
    *error = at + "the glacier's Area " + shown(area) + " km2 is " +
             (area < 0 ? "negative" : "more than the Earth's surface");
    return false;
  }
  std::vector<double> values;
  for (std::size_t c = 3; c < f.size(); ++c) {
    double share = 0;
    if (!number(f[c], &share)) {
      *error = at + not_a_number("the share of band " + head[c], f[c]);
      return false;
    }
    values.push_back(share);
  }
  // -9 means no data only when the whole row holds it. Beside real shares it falls through to the
  // loop and is refused there as negative.
  const bool none =
      std::all_of(values.begin(), values.end(), [](double v) { return v == kNoShare; });
  // The header gives centres only, so the band height is taken from the first two and used for the
  // whole row; a single centre gets 50 m.
  const double spacing = centres.size() > 1 ? centres[1] - centres[0] : 50;
  double shares = 0;
  for (std::size_t c = 0; c < values.size() && !none; ++c) {
    if (values[c] < 0) {
      *error = at + "the share of band " + head[c + 3] + " is " + shown(values[c]) +
               ", negative (-9 stands for none only in every band)";
      return false;
    }
    // Bands without area are left out, so the lowest and highest bands kept are ones that hold
    // ice, and heights_fit measures from them.
    if (values[c] == 0) continue;
    shares += values[c];
    // Shares are per mille of the Area: with centres 50 m apart, an Area of 2 km² and a share of
    // 400 at centre 75 give the band 50-100 m with 0.8 km².
    h->bands.push_back(
        {centres[c] - spacing / 2, centres[c] + spacing / 2, area * values[c] / 1000});
  }
  // Written as !(area > 0) so that an Area of zero is refused even when its shares are good: its
  // bands would all have no area to weight by.
  if (h->bands.empty() || !(area > 0)) {
    *error = at + id + " has no band with area" +
             (none ? " (-9 in every band: RGI has no elevation model of it)" : "");
    return false;
  }
  // Shares are rounded numbers, so a sum from 990 to 1010 is accepted; 500 + 400 = 900 is refused.
  // The areas are not rescaled to make up the difference.
  if (std::fabs(shares - 1000) > 10) {
    *error = at + "the bands of " + id + " add up to " + shown(shares) + " per mille, not 1000";
    return false;
  }
  return true;
}

}  // namespace

// Looks for the first row whose RGIId equals `rgi_id` and reads that row alone, so a bad number in
// another glacier's row does no harm. The result is built in a local Hypsometry, and `out` is
// written only when the row has passed the checks of rgi_bands.
bool read_rgi(const std::string& path, std::string_view rgi_id, Hypsometry* out,
              std::string* error) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines, error)) return false;
  if (lines.empty()) {
    *error = path + ": it is empty, not an RGI hypsometry file";
    return false;
  }
  const std::vector<std::string> head = split(lines[0], ',');
  std::vector<double> centres;
  if (!rgi_centres(path, head, lines[0], &centres, error)) return false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], ',');
    // Rows of other glaciers are passed over before their field count is looked at.
    if (f.empty() || f[0] != rgi_id) continue;
    // This must come before rgi_bands, which indexes the header and the centres by the row's own
    // fields.
    if (f.size() != head.size()) {
      *error = at_line(path, i) + "has " + std::to_string(f.size()) + " fields, the header " +
               std::to_string(head.size());
      return false;
    }
    Hypsometry h;
    if (!rgi_bands(path, i, f, head, centres, &h, error)) return false;
    h.source = std::string(rgi_id) + " of " + std::filesystem::path(path).filename().string();
    h.area_unit = "km2";
    *out = std::move(h);
    return true;
  }
  *error = path + ": no glacier " + std::string(rgi_id) + " in it";
  return false;
}

// Checks each line by itself, then sorts the bands by height and checks neighbours for overlap.
// The lines may come in any order and gaps between bands are allowed. `out` is written only on
// success.
bool read_bands(const std::string& path, Hypsometry* out, std::string* error) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines, error)) return false;
  // The line index stays with the band so that an overlap found after sorting can still be
  // reported by its place in the file.
  struct Row {
    Band band;
    std::size_t line;
  };
  std::vector<Row> rows;
  double total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trim(lines[i]).empty()) continue;
    const std::vector<std::string> f = split(lines[i], ',');
    // The header is optional and is looked for only until a band has been kept; later on, the same
    // line would be refused because z_min is not a number.
    if (rows.empty() && f.size() == 3 && f[0] == "z_min" && f[1] == "z_max" && f[2] == "area") {
      continue;  // the header
    }
    if (f.size() != 3) {
      *error = at_line(path, i) + "expected z_min,z_max,area, found " + recio::quote(lines[i]);
      return false;
    }
    Band b;
    const char* names[] = {"z_min", "z_max", "area"};
    // Pointers in the order of the columns, so that one loop reads the three fields and names the
    // one that fails.
    double* values[] = {&b.z_min, &b.z_max, &b.area};
    for (int c = 0; c < 3; ++c) {
      if (!number(f[static_cast<std::size_t>(c)], values[c])) {
        *error = at_line(path, i) + not_a_number(names[c], f[static_cast<std::size_t>(c)]);
        return false;
      }
    }
    // A band of no height is refused too, since equal bounds are not below one another.
    if (!(b.z_min < b.z_max)) {
      *error = at_line(path, i) + "the band's z_min " + shown(b.z_min) +
               " is not below its z_max " + shown(b.z_max);
      return false;
    }
    if (b.area < 0) {
      *error = at_line(path, i) + "the band's area " + shown(b.area) + " is negative";
      return false;
    }
    total += b.area;
    // Each area is finite by itself, but their sum may not be: 1e308 + 1e308 is infinite, and a
    // balance divided by it would mean nothing.
    if (!std::isfinite(total)) {
      *error = at_line(path, i) + "the areas add up to more than a number holds (this band's " +
               shown(b.area) + ")";
      return false;
    }
    // A band with zero area is checked like the others but not kept, so it can neither overlap a
    // band nor widen the range of heights.
    if (b.area > 0) rows.push_back({b, i});
  }
  if (rows.empty()) {
    *error = path + ": no band with area";
    return false;
  }
  // heights_fit takes the first band as the lowest and the last as the highest, and the overlap
  // check below compares neighbours only.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.band.z_min < b.band.z_min; });
  Hypsometry h;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Bands that merely touch are fine: 1000-1100 and 1100-1200 pass, 1000-1100 and 1050-1150 do
    // not.
    if (r > 0 && rows[r].band.z_min < rows[r - 1].band.z_max) {
      const Row& a = rows[std::min(r, r - 1)];
      const Row& b = rows[r];
      // Height order need not be file order, so the message is placed at whichever band comes
      // later in the file and points back to the earlier one.
      const Row& later = a.line > b.line ? a : b;
      const Row& earlier = a.line > b.line ? b : a;
      *error = at_line(path, later.line) + "the band " + shown(later.band.z_min) + "-" +
               shown(later.band.z_max) + " overlaps the band " + shown(earlier.band.z_min) + "-" +
               shown(earlier.band.z_max) + " of line " + std::to_string(earlier.line + 1);
      return false;
    }
    h.bands.push_back(rows[r].band);
  }
  // The table does not say what unit its areas are in, so area_unit is not set here; the job then
  // gives the exports no area in km².
  h.source = std::filesystem::path(path).filename().string();
  *out = std::move(h);
  return true;
}

// Each cell with a mean height becomes a band of zero thickness at that height with the area of
// one grid step squared, so the cells weigh equally. The list is empty when no cell has a height,
// which the caller must check.
Hypsometry footprint(const run::Result& result, double pas) {
  Hypsometry h;
  for (const run::Cell& cell : result.cells) {
    if (std::isnan(cell.z)) continue;
    h.bands.push_back({cell.z, cell.z, pas * pas});
  }
  std::sort(h.bands.begin(), h.bands.end(),
            [](const Band& a, const Band& b) { return a.z_min < b.z_min; });
  h.source = "the footprint of the written cells";
  h.footprint = true;
  return h;
}

}  // namespace bilan
