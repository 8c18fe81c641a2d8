// releve check: what the run will make of each record of a point file, read with the run's own
// reader, sweep, cell tests and aggregation, and what the import found in the table.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "releve/check_parts.hpp"
#include "releve/fate.hpp"
#include "releve/internal.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"

namespace releve {

// Drives the check of a point file and holds the tables of names its options may take. The --allow
// names are tested before a file is read, while --list has to wait for the findings file, which
// can bring kinds of its own. After that one Check object carries the state from step to step:
// lines are flagged, records are read and summed into cells, cells are closed, and the report
// gives the exit status. A failure before the records are read ends the command through
// program.fail.
const ListKind kListKinds[] = {
    {"multi-line", "records whose values came from more than one line"},
    {"long", "lines holding more than five values, the rest dropped"},
    {"remark", "lines with a remark after their five values, which the run drops"},
    {"not-record", "lines that are not records (a header, a byte-order mark, a bad value)"},
    {"one-cell", "records in one cell"},
    {"two-cells", "records in two cells or more (on a shared edge within rounding)"},
    {"edge", "records on a cell edge, and so in no cell"},
    {"outside", "records outside the grid"},
    {"small-x", "records with x below 0.01, left out"},
    {"years", "records with a year outside the run's years"},
    {"low-z", "records with z not above 10, left out of the cell's mean height"},
    {"zero", "values a written cell's mean leaves out: its year's sum came back to zero"},
    {"written", "cells written to the result files"},
    {"one-year", "cells left out for data in one year only"},
    {"fallback", "import: fields taken from a fall-back column"},
    {"no-height", "import: rows kept with z 0, their height empty"},
    {"empty", "import: rows left out for an empty field"},
    {"duplicate", "import: records the same as an earlier one"},
    {"dates-out-of-order", "import: readings whose dates do not follow each other"},
    {"nodata-like", "import: values that look like a no-data code (9.99, -9999)"},
    {"implausible", "import: values outside a plausible range for the season"},
    {"height-outside-glacier", "import: heights outside the glacier's range of heights"},
    {"period", "import: periods that do not fit the season's length"},
};
// Taken from the table, so a new row is counted without further change. A row's name must be
// spelled as in the Check steps that compare it with --list, such as "multi-line" in spread or
// "low-z" in place; otherwise the kind is accepted but lists nothing.
const int kListKindCount = static_cast<int>(std::size(kListKinds));

// A subset of the names above: kinds of record that reach no cell or no year of the run. Values
// left out of a mean, "low-z" and "zero", cannot be allowed here.
const ListKind kAllowKinds[] = {
    {"edge", "records on a cell edge"},
    {"outside", "records outside the grid"},
    {"years", "records with a year outside the run's years"},
    {"small-x", "records with x below 0.01"},
};
const int kAllowKindCount = static_cast<int>(std::size(kAllowKinds));

namespace {

using detail::count_of;

// The names of `kinds`, "a, b, c".
std::string names_of(const ListKind* kinds, int count) {
  std::string names;
  for (int i = 0; i < count; ++i) names += std::string(i > 0 ? ", " : "") + kinds[i].name;
  return names;
}

bool one_of(std::string_view name, const ListKind* kinds, int count) {
  // Compares the text, not the pointers, and wants an exact match, case included.
  return std::any_of(kinds, kinds + count, [&](const ListKind& k) { return name == k.name; });
}

// What `o` asks for in itself; empty when it is sound.  A --list kind the findings file holds
// is checked once it is read.
std::string unsound(const CheckOptions& o) {
  // Stops at the first unknown name, so one message names one bad option.
  for (const std::string& a : o.allow) {
    if (!one_of(a, kAllowKinds, kAllowKindCount)) {
      return "--allow " + a + ": not a kind of record the run loses; the kinds are " +
             names_of(kAllowKinds, kAllowKindCount);
    }
  }
  return "";
}

}  // namespace

int check(const CheckOptions& o, tool::Program& program) {
  if (const std::string why = unsound(o); !why.empty()) return program.fail(why);
  detail::Check c(o, program.out());
  std::string error;
  // The order matters: open sets the point file's path, from which read_findings derives the name
  // of its own file.
  if (!c.open(&error) || !c.read_findings(&error)) return program.fail(error);
  // A kind missing from the table still passes when an entry of the findings file bears it.
  if (!o.list.empty() && !one_of(o.list, kListKinds, kListKindCount) &&
      !c.findings().holds(o.list)) {
    return program.fail("--list " + o.list + ": not a kind; the kinds are " +
                        names_of(kListKinds, kListKindCount));
  }
  c.say_grid();
  // Has to come before read_records, which looks up the flags set here so as not to name the same
  // line twice.
  c.note_cr_only();
  c.read_records();
  c.close_cells();
  return c.report();
}

}  // namespace releve
