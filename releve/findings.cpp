// What the import found, as the findings file, as lines for people, and the periods file.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "releve/import.hpp"
#include "releve/releve.hpp"
#include "tool/tool.hpp"

namespace releve::imp {
namespace {

// The median of `days` (the lower of the two middle ones for an even count, so that it is one
// of the dates); `days` is not empty.
long long median(std::vector<long long> days) {
  std::sort(days.begin(), days.end());
  return days[(days.size() - 1) / 2];
}

}  // namespace

const char* kind_name(Kind kind) { return kFindingKinds[static_cast<int>(kind)]; }

std::string findings_text(const std::string& table, const std::vector<Finding>& findings) {
  std::string text = "# releve import of " + table + "\n";
  for (const Finding& f : findings) {
    text += std::string(kind_name(f.kind)) + "\t" +
            (f.record > 0 ? std::to_string(f.record) : std::string("-")) + "\t" + f.place + "\t" +
            f.detail + "\n";
  }
  return text;
}

std::string report_text(const std::string& table, const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) {
    text += table + ", " + f.place + ": " + f.detail + " (" + kind_name(f.kind) + ")\n";
  }
  return text;
}

std::string periods_text(const std::vector<Dated>& records) {
  struct Year {
    std::vector<long long> begins, ends;
    long long records = 0;
  };
  std::map<int, Year> years;
  for (const Dated& d : records) {
    Year& y = years[d.year];
    ++y.records;
    // A reading dates its year's period only when its dates make one: the begin before the
    // end, and the end in the year the balance is named by (a stake set and read on the same
    // day, or dates that run backwards, say nothing of where the year lies).
    const bool ordered = !d.begin || !d.end || *d.begin < *d.end;
    const bool in_year = !d.end || tool::date_of(*d.end).year == d.year;
    if (!ordered || !in_year) continue;
    if (d.begin) y.begins.push_back(*d.begin);
    if (d.end) y.ends.push_back(*d.end);
  }
  std::string text = "# year\tbegin\tend\trecords\n";
  for (const auto& [year, y] : years) {
    text += std::to_string(year) + "\t" + (y.begins.empty() ? "-" : iso_date(median(y.begins))) +
            "\t" + (y.ends.empty() ? "-" : iso_date(median(y.ends))) + "\t" +
            std::to_string(y.records) + "\n";
  }
  return text;
}

}  // namespace releve::imp

namespace releve {

const char* const kFindingKinds[] = {"fallback",
                                     "no-height",
                                     "empty",
                                     "duplicate",
                                     "dates-out-of-order",
                                     "nodata-like",
                                     "implausible",
                                     "height-outside-glacier",
                                     "period"};
const int kFindingKindCount = sizeof kFindingKinds / sizeof kFindingKinds[0];

}  // namespace releve
