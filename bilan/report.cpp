// The report of a job: one HTML page that holds everything it shows (its style, its plots as
// inline SVG; no script, no image file, no address to fetch), so that it opens alike from a
// folder, a mail or an archive.  It is also well-formed XML, so that a strict parser reads
// what a browser shows.
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "plot/plot.hpp"
#include "tool/tool.hpp"

namespace bilan {
namespace {

using plot::fixed;
using plot::xml_escape;

// Builds the report page from a finished job by joining fragments in reading order: glacier,
// intake, map, table, plots, and the method with its caveats. Each section function returns closed
// markup, and the plots are drawn anew by the SVG functions and set into the page. Names, notes
// and table cells pass through xml_escape, while fixed markup is appended as it stands. The class
// names in this style sheet are the ones the section functions put on their rows and cells, so the
// two change together.
const char kStyle[] =
    "body{font-family:sans-serif;color:#222;max-width:980px;margin:24px auto;padding:0 16px;"
    "line-height:1.45}\n"
    "h1{font-size:1.6em;margin-bottom:.2em}h2{margin-top:1.6em;border-bottom:1px solid #ccc}\n"
    "table{border-collapse:collapse;font-size:.85em;margin:.6em 0}\n"
    "th,td{border:1px solid #d4d4d4;padding:2px 7px;text-align:right}\n"
    "th{background:#eef2f7;text-align:left}td.text{text-align:left}\n"
    "tr.none td{color:#999;background:#f6f6f6}tr.lent td{background:#f3f3f3}\n"
    "tr.lost td{color:#a33}figure{margin:1em 0}svg{max-width:100%;height:auto}\n"
    "pre{background:#f6f6f6;padding:8px;overflow-x:auto;font-size:.85em}\n"
    ".small{font-size:.85em;color:#555}\n";

// An SVG document as an element of the page: without its XML declaration.
std::string inline_svg(const std::string& document) {
  // XML allows its declaration only at the very start of a document, so leaving it in the middle
  // of the page would break the parse. A text without an svg element is returned whole.
  const std::size_t start = document.find("<svg");
  return start == std::string::npos ? document : document.substr(start);
}

// Takes plain text, not markup: tags passed in would show up as letters. Words are set to the left
// and numbers stay to the right, as the style sheet has it.
std::string cell(const std::string& text, bool left = false) {
  return std::string(left ? "<td class=\"text\">" : "<td>") + xml_escape(text) + "</td>";
}

std::string header_cells(const std::vector<std::string>& names) {
  std::string out = "<tr>";
  for (const std::string& name : names) out += "<th>" + xml_escape(name) + "</th>";
  return out + "</tr>\n";
}

// The glacier: its name and ids, how it was found, its size and heights, the hypsometry.
std::string glacier_section(const Job& j) {
  std::string out = "<h1>" +
                    xml_escape(j.labels.glacier.empty() ? j.labels.source : j.labels.glacier) +
                    "</h1>\n<p class=\"small\">The glacier-wide mass balance by the profile "
                    "method, from " +
                    xml_escape(j.labels.source) + "; bilan " + xml_escape(tool::version()) +
                    ".</p>\n<h2>The glacier</h2>\n<table>\n";
  // Appends to the string of the enclosing function, so the rows appear in the order of the calls.
  auto row = [&](const std::string& what, const std::string& value) {
    out += "<tr>" + cell(what, true) + cell(value, true) + "</tr>\n";
  };
  if (j.glacier) {
    const Glacier& g = *j.glacier;
    row("name", g.name.empty() ? "(none in the RGI)" : g.name);
    row("RGIId", g.rgi_id);
    if (!g.nve_id.empty()) row("NVE glacier id", g.nve_id);
    // Without an area above 0, the rows with the size, heights and centre are left out, while the
    // name and ids stay.
    if (g.area > 0) {
      row("area (RGI 6.0)", fixed(g.area, 2) + " km², " + metres(g.z_min) + " to " +
                                metres(g.z_max) + " a.s.l., median " + metres(g.z_med));
      row("centre", fixed(g.lat, 4) + "° N, " + fixed(g.lon, 4) + "° E");
    }
    row("how it was found", j.found);
  } else {
    row("glacier", "not named and not found: the footprint of the written cells stands in");
  }
  // Given in both cases, since the balance rests on the hypsometry whether or not a glacier was
  // found.
  row("hypsometry", j.hypsometry.source + ": " +
                        count_of(static_cast<long long>(j.hypsometry.bands.size()), "bands") +
                        ", " + metres(j.hypsometry.z_low()) + " to " +
                        metres(j.hypsometry.z_high()));
  return out + "</table>\n";
}

// What came in and what was lost on the way, step by step, the losses marked.
std::string intake_section(const Job& j) {
  std::string out = "<h2>What came in and what was lost</h2>\n<table>\n" +
                    header_cells({"step", "what", "count", "note"});
  for (const Tally& t : j.intake) {
    // The class marks a step that lost something, and the style sheet colours its row.
    out += std::string(t.lost ? "<tr class=\"lost\">" : "<tr>") + cell(t.step, true) +
           cell(t.what, true) + cell(std::to_string(t.count)) + cell(t.note, true) + "</tr>\n";
  }
  return out + "</table>\n";
}

// The series, a row a year, with the seasons beside the annual balance when given.
std::string series_section(const Job& j) {
  const Series& s = j.annual_series;
  // A season that was not given becomes a null pointer.
  const Series* w = j.winter_series ? &*j.winter_series : nullptr;
  const Series* su = j.summer_series ? &*j.summer_series : nullptr;
  // One season is enough for the extra columns, so either pointer can be null here, but not both.
  // With neither, the rows stay empty and the table has no seasonal columns.
  const std::vector<SeasonYear> rows = w || su ? seasons(w, su, &s) : std::vector<SeasonYear>{};
  const std::string unit = j.labels.units.empty() ? "" : " (" + j.labels.units + ")";
  std::vector<std::string> names = {
      "year",    "method", j.annual.noun(),    "B" + unit, "standard error", "beyond the data",
      "ELA (m)", "AAR",    "cumulative" + unit};
  // Goes in after the year, the method and the count, the same place where the loop below writes
  // its two cells. Moving one means moving the other.
  if (!rows.empty()) names.insert(names.begin() + 3, {"bw" + unit, "bs" + unit});
  names.push_back("note");
  std::string out = "<h2>The series</h2>\n<table>\n" + header_cells(names);
  for (const Year& y : s.years) {
    const char* cls = y.method == Method::kNone           ? " class=\"none\""
                      : y.method == Method::kMeanGradient ? " class=\"lent\""
                                                          : "";
    out += std::string("<tr") + cls + ">" + cell(std::to_string(y.year), true) +
           cell(name_of(y.method), true) + cell(std::to_string(y.samples));
    if (!rows.empty()) {
      // Finds the season's row by its year, not by position. The cells stay under their headings
      // only if each year of the series occurs exactly once among these rows.
      for (const SeasonYear& r : rows) {
        if (r.year == y.year) out += cell(optional_fixed(r.bw, 3)) + cell(optional_fixed(r.bs, 3));
      }
    }
    // The share beyond the data is a fraction, shown as a percentage: 0.25 becomes 25%. The ELA's
    // cell is blank unless the line lies on the glacier.
    out += cell(optional_fixed(y.balance, 3)) + cell(optional_fixed(y.se, 3)) +
           cell(y.extrapolated ? fixed(100 * *y.extrapolated, 0) + "%" : "") +
           cell(y.ela.kind == Ela::Kind::kOnGlacier ? fixed(y.ela.z, 0) : "") +
           cell(optional_fixed(y.aar, 2)) + cell(optional_fixed(y.cumulative, 3)) +
           cell(y.note, true) + "</tr>\n";
  }
  return out + "</table>\n";
}

// The method in words, with the rules of this job, and what to keep in mind reading it.
std::string method_section(const Job& j) {
  // The thresholds and rule names in the text are taken from the series itself, so the description
  // agrees with the job that was run.
  const Rules& r = j.annual_series.rules;
  const std::string noun = j.annual.noun();
  // This text is markup and is not escaped, so a "greater than" sign in a formula is written as an
  // entity.
  std::string out =
      "<h2>The method and its caveats</h2>\n<p>For each year a balance profile "
      "b(z) = a + g·z is fitted by least squares to the year's " +
      noun + " (at least " + std::to_string(r.min_cells) + " spanning " + metres(r.min_span) +
      "), and the glacier-wide balance is its mean over the hypsometry, B = Σ A<sub>i</sub>"
      " b̄<sub>i</sub> / Σ A<sub>i</sub>. The ELA is where b(z) = 0, the AAR the "
      "share of the area where b(z) &gt; 0. A year with data but no profile of its "
      "own takes the glacier's mean gradient through its data (grey in the table "
      "and the plots); a year without data has no balance, and the cumulative "
      "curve breaks there. Above the data's heights the profile follows the rule <b>" +
      name_of(r.above) + "</b>, below them <b>" + name_of(r.below) +
      "</b>, chosen by leaving out the highest and lowest stakes of every glacier "
      "and year of the NVE stake table and predicting them from the rest.</p>\n";
  out +=
      "<ul>\n<li>The hypsometry is one outline (RGI 6.0, of about 2000): the balance is over a "
      "fixed surface, not the glacier's area of each year.</li>\n"
      "<li>'Beyond the data' is the share of the area whose balance the rule, not the data, "
      "gives; the more of it, the less the year's balance rests on measurements.</li>\n"
      "<li>The standard error comes from the scatter of the year's data about its profile "
      "alone: errors of the readings, of the density and of the hypsometry are not in it.</li>\n"
      "<li>Years from the mean gradient rest on fewer data and on the other years' "
      "gradient.</li>\n";
  if (j.hypsometry.footprint) {
    out +=
        "<li>The hypsometry is the footprint of the written cells, a weaker estimate than "
        "an outline of the glacier.</li>\n";
  }
  // Notes and the warning are plain text from the job and are escaped, unlike the fixed items
  // above.
  for (const std::string& n : j.notes) out += "<li>" + xml_escape(n) + "</li>\n";
  if (!j.warning.empty()) out += "<li>Warning: " + xml_escape(j.warning) + "</li>\n";
  // The pre element keeps the line breaks and indents of the summary.
  return out + "</ul>\n<p>The summary bilan gave:</p>\n<pre>" + xml_escape(job_summary(j)) +
         "</pre>\n";
}

}  // namespace

std::string report_html(const Job& j) {
  const std::string title = j.labels.glacier.empty() ? j.labels.source : j.labels.glacier;
  // The page has to parse as XML too, so an empty element such as meta closes itself. The style
  // goes in unescaped and must therefore hold no "<" or "&".
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<title>" +
      xml_escape(title) + ": glacier-wide mass balance</title>\n<style>\n" + kStyle +
      "</style>\n</head>\n<body>\n";
  out += glacier_section(j);
  out += intake_section(j);
  // The map is drawn from the input and not from the series, because it needs the position of each
  // sample.
  out += "<h2>Where the " + std::string(j.annual.noun()) + " stand</h2>\n<figure>" +
         inline_svg(stakes_svg(j.annual, j.labels)) + "</figure>\n";
  out += series_section(j);
  out += "<h2>The plots</h2>\n";
  // The list gives the order on the page. All the SVGs end up in one document, where ids are
  // shared: the map defines "scale" and the profiles "p0", "p1" and so on, so a new plot needs ids
  // of its own.
  for (const std::string& svg : {balance_svg(j.annual_series, j.labels),
                                 ela_aar_svg(j.annual_series, j.hypsometry, j.labels),
                                 profiles_svg(j.annual, j.annual_series, j.hypsometry, j.labels)}) {
    out += "<figure>" + inline_svg(svg) + "</figure>\n";
  }
  out += method_section(j);
  return out + "</body>\n</html>\n";
}

}  // namespace bilan
