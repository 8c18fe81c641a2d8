// The report: its parts parsed as XML, and the page opened in headless
// Chromium, whose screenshot must be far from blank and whose console must stay silent.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "plot/plot.hpp"
#include "testutil/svg.hpp"
#include "testutil/testutil.hpp"
#include "tool/tool.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;
using testutil::Element;
using testutil::Xml;

// Three years of points over one band of 1000-1300 m: 2010 with a profile of its own
// (b = -12 + 0.01 z, and a record without a height), 2011 without data, 2012 with two records
// only, which take the mean gradient.
Job small_job(const testutil::TempFolder& dir) {
  testutil::write_file(dir.path() / "points.dat",
                       "2010 100 100 1000 -2.0\r\n2010 200 100 1100 -1.0\r\n"
                       "2010 300 100 1200 0.0\r\n2010 400 100 1300 1.0\r\n"
                       "2010 500 100 0 5.0\r\n"
                       "2012 150 300 1050 -2.5\r\n2012 250 300 1250 -0.1\r\n");
  testutil::write_file(dir.path() / "bands.csv", "z_min,z_max,area\n1000,1300,1\n");
  Request r;
  r.points = dir / "points.dat";
  r.hypsometry = dir / "bands.csv";
  r.units = "m w.e.";
  Job job;
  std::string error;
  EXPECT_TRUE(open_job(r, &job, &error)) << error;
  return job;
}

// The text of every cell of each row of the table under the heading `heading`.
std::vector<std::vector<std::string>> table_after(const Xml& page, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  const std::string table = "//h2[.='" + heading + "']/following-sibling::table[1]";
  const std::size_t n = page.find(table + "//tr").size();
  for (std::size_t i = 1; i <= n; ++i) {
    std::vector<std::string> row;
    for (const Element& c : page.find(table + "//tr[" + std::to_string(i) + "]/*")) {
      row.push_back(c.text);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(Report, HoldsTheGlacierTheIntakeTheMapTheSeriesAndThePlots) {
  testutil::TempFolder dir;
  const Job job = small_job(dir);
  const std::string html = report_html(job);
  const Xml page(html);
  ASSERT_TRUE(page.ok()) << page.error();

  std::vector<std::string> headings;
  for (const Element& h : page.find("//h2")) headings.push_back(h.text);
  EXPECT_EQ(headings, (std::vector<std::string>{"The glacier", "What came in and what was lost",
                                                "Where the points stand", "The series", "The plots",
                                                "The method and its caveats"}));
  EXPECT_EQ(page.find("//h1")[0].text, "points.dat");

  const auto intake = table_after(page, "What came in and what was lost");
  ASSERT_EQ(intake.size(), 4u);
  EXPECT_EQ(intake[1], (std::vector<std::string>{"bilan", "records of the point file", "7", ""}));
  EXPECT_EQ(intake[2],
            (std::vector<std::string>{"bilan", "records without a height (z not above 10)", "1",
                                      "left out of the fit"}));
  EXPECT_EQ(page.find("//tr[@class='lost']").size(), 1u);

  // The series: a row a year, the gap and the mean gradient marked, B as series.csv gives it.
  const auto series = table_after(page, "The series");
  ASSERT_EQ(series.size(), 4u);
  EXPECT_EQ(series[0][3], "B (m w.e.)");
  EXPECT_EQ(series[1][0], "2010");
  EXPECT_EQ(series[1][1], "profile");
  EXPECT_EQ(series[1][3], "-0.500");  // b(1150 m), the band's mean of the line
  EXPECT_EQ(series[2][1], "");
  EXPECT_EQ(series[2][3], "");
  EXPECT_EQ(series[3][1], "mean gradient");
  EXPECT_EQ(series[3][3], plot::fixed(*job.annual_series.years[2].balance, 3));
  EXPECT_EQ(page.find("//tr[@class='none']/td[1]")[0].text, "2011");
  EXPECT_EQ(page.find("//tr[@class='lent']/td[1]")[0].text, "2012");

  // The map and the three plots inline; nothing that would be fetched from outside the page,
  // and no id twice (the inline pictures share the page's ids).
  EXPECT_EQ(page.find("//s:svg").size(), 4u);
  EXPECT_EQ(page.find("//figure[1]/s:svg//s:circle[@class='stake']").size(), 6u);
  EXPECT_TRUE(page.find("//script | //img | //link | //iframe | //object | //embed").empty());
  EXPECT_TRUE(page.find("//*[@src] | //*[@href]").empty());
  EXPECT_TRUE(page.find("//@*[contains(., 'url(') and not(starts-with(., 'url(#'))]/..").empty());
  std::set<std::string> ids;
  for (const Element& e : page.find("//*[@id]")) {
    EXPECT_TRUE(ids.insert(e["id"]).second) << "id " << e["id"] << " twice";
  }
  EXPECT_FALSE(ids.empty());
  EXPECT_NE(page.find("//pre")[0].text.find("years with a profile: 1;"), std::string::npos);
}

// The stakes: a circle each at its place on one scale for x and y, filled by its value on the
// diverging scale that ends at the 95th percentile of |value|.
TEST(Report, TheStakeMapColoursEachStakeByItsValue) {
  Input in;
  in.kind = Input::Kind::kPoints;
  in.years = {2000, 2001};
  // |values| 0.5, 1, 2, 4: the 95th percentile by nearest rank is the 4th, 4.
  in.samples = {{{1000, -4.0, 0, 0}, {1100, 0.5, 1000, 0}},
                {{1200, 2.0, 0, 500}, {1300, -1, 1000, 500}}};
  const Xml svg(stakes_svg(in, Labels{"points.dat", "", "m w.e.", ""}));
  ASSERT_TRUE(svg.ok()) << svg.error();
  const std::vector<Element> stakes = svg.find("//s:circle[@class='stake']");
  ASSERT_EQ(stakes.size(), 4u);
  const double values[] = {-4.0, 0.5, 2.0, -1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stakes[i]["fill"], plot::diverging(values[i], -4, 4)) << i;
  }
  EXPECT_EQ(stakes[0]["fill"], plot::hex(plot::diverging_stops().front()));
  EXPECT_EQ(stakes[0].text, "2000: -4.00 at 1000 m");
  // One scale: 1000 m along x and 500 m along y give twice the pixels.
  const double dx = std::stod(stakes[1]["cx"]) - std::stod(stakes[0]["cx"]);
  const double dy = std::stod(stakes[0]["cy"]) - std::stod(stakes[2]["cy"]);
  EXPECT_NEAR(dx, 2 * dy, 0.02);
  EXPECT_GT(dx, 0);
  EXPECT_EQ(svg.find("//s:text[.='value (m w.e.)']").size(), 1u);
  EXPECT_EQ(svg.find("//s:text[.='+4.00']").size(), 1u);
}

// What headless Chromium made of a page: its exit status, what the page wrote to its console,
// and how many distinct colours its screenshot holds.
struct Opened {
  int status = -1;
  std::vector<std::string> console;
  std::size_t colours = 0;
  std::string err;
};

std::size_t distinct_colours(const std::string& png) {
  tool::start_gdal();
  tool::Dataset ds(static_cast<GDALDataset*>(GDALOpen(png.c_str(), GA_ReadOnly)));
  if (!ds || ds->GetRasterCount() < 3) return 0;
  const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  int bands[] = {1, 2, 3};
  if (ds->RasterIO(GF_Read, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, bands, 3, 3 * w, 1,
                   nullptr) != CE_None) {
    return 0;
  }
  std::set<unsigned> colours;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  }
  return colours.size();
}

Opened open_in_chromium(const fs::path& page, const testutil::TempFolder& dir) {
  Opened o;
  const std::string chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) {
    ADD_FAILURE() << chromium << " is missing: scripts/setup.sh installs it";
    return o;
  }
  const std::string shot = dir / "shot.png";
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--host-resolver-rules=MAP * ~NOTFOUND",
                                   "--user-data-dir=" + (dir / "profile"),
                                   "--window-size=1100,2400",
                                   "--screenshot=" + shot,
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "file://" + fs::absolute(page).string()};
  if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
  const testutil::Outcome run = testutil::run(argv);
  o.status = run.status;
  o.err = run.err;
  for (const std::string& line : testutil::lines_of(run.err)) {
    if (line.find(":CONSOLE") != std::string::npos) o.console.push_back(line);
  }
  o.colours = distinct_colours(shot);
  return o;
}

TEST(Report, OpensInHeadlessChromiumWithoutErrorsAndIsNotBlank) {
  testutil::TempFolder dir;
  const Job job = small_job(dir);
  testutil::write_file(dir.path() / "report.html", report_html(job));
  const Opened report = open_in_chromium(dir.path() / "report.html", dir);
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.console, std::vector<std::string>{}) << report.err;
  EXPECT_GT(report.colours, 200u);

  // The same check on a page with a failing script and on a blank one: both are caught.
  testutil::write_file(
      dir.path() / "broken.html",
      "<!DOCTYPE html><html><body><script>undefined_call();</script></body></html>");
  const Opened broken = open_in_chromium(dir.path() / "broken.html", dir);
  ASSERT_EQ(broken.console.size(), 1u) << broken.err;
  EXPECT_NE(broken.console[0].find("Uncaught ReferenceError: undefined_call is not defined"),
            std::string::npos);
  EXPECT_LT(broken.colours, 3u);
}

}  // namespace
}  // namespace bilan
