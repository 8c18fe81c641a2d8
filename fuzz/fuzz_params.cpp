// fuzz_params: arbitrary bytes as "input1.txt" for the whole run.
//
// The private folder holds a small point data file, "points.dat" (a dozen records, with a
// NaN, a record over two lines and a remark after the values); the input names it, or
// another file, or none.  Bytes after a zero byte in the input are not part of input1.txt:
// they become the point data file "pts2.dat", which the input may name instead.
// run::file8b() runs to its stop or to a failure.  Capacity refusals, fatal diagnostics and
// normal stops are all expected; beyond crashes, undefined behaviour and hangs, the target
// checks what the manual promises and is cheap to check:
//   - the run ends with status 0 or 2;
//   - when the parameters do not read (by the reference model of list-directed input) or
//     nannee is above the limit, the run fails before any result file exists;
//   - after a normal stop, both result files have the header of years, every line ends in
//     CR LF, each cell has its position, values and codes lines of the widths the formats
//     give, and the two files agree on positions and codes;
//   - a plain run that tests every record against every cell of the sweep (the run's own
//     routines for the parameters, the sweep, the year sums and the result lines, none of
//     its search for the cells of a record) ends the same way and writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "recio/recio.hpp"
#include "run/layout.hpp"
#include "run/run.hpp"

namespace {

using fuzzing::Slot;
using Kind = recio::Item::Kind;

constexpr char kPoints[] =
    "1963 321800.0 6849900.0 1200.0 1.56\r\n"
    "1963 321850.5 6849950.0 1210.0 -0.31    stake 12, read twice\r\n"
    "1964 321810.0 6849890.0 1205.0 0.42\r\n"
    "1964 322000 6849900 1250 0.75\r\n"
    "1964 322000.0 6850100.0 NaN 1.20\r\n"
    "1965 321900.0 6850000.0 1300.0 nan\r\n"
    "1965,322100.0,6850050.0,1320.0,2.10\r\n"
    "1966 322200.0\r\n"
    "     6850200.0 1400.0 -1.75\r\n"
    "1966 321800.0 6850100.0 5.0 0.001\r\n"
    "1967 321790.0 6850110.0 8.0 -0.2\r\n"
    "1967 0.0 6849900.0 1200.0 3.0\r\n"
    "1968 322400.0 6850400.0 1500.0 1e2\r\n"
    "1968 322300.0 6850300.0 1450.0 -0.0005\r\n";

// Splits a result file into its lines; false when one does not end in CR LF.
bool lines_of(const std::string& file, std::vector<std::string>* lines) {
  lines->clear();
  std::size_t from = 0;
  while (from < file.size()) {
    const std::size_t nl = file.find('\n', from);
    if (nl == std::string::npos || nl == from || file[nl - 1] != '\r') return false;
    lines->push_back(file.substr(from, nl - 1 - from));
    from = nl + 1;
  }
  return true;
}

// The columns of each kind of line, from the run's layout.
const run::layout::Columns& kCodes = run::layout::codes().columns;
const run::layout::Columns& kHeader = run::layout::header().columns;
const run::layout::Columns& kPosition = run::layout::position().columns;
const run::layout::Columns& kValues = run::layout::values().columns;

// The header lines of years, each year edited by the model of Iw, laid out as the layout
// header gives it.
std::vector<std::string> header(int first_year, int years) {
  std::vector<std::string> lines(1);
  for (int k = 1; k <= years; ++k) {
    if (k > 1 && (k - 1) % kHeader.per_line == 0) lines.emplace_back();
    std::string& line = lines.back();
    if (!line.empty()) line += std::string(static_cast<std::size_t>(kHeader.gap), ' ');
    line += fuzzing::expect_int_field(
        kHeader.width,
        static_cast<std::int32_t>(static_cast<std::uint32_t>(first_year) + (k - 1u)));
  }
  return lines;
}

void check_results(int first_year, int nannee) {
  const int years = nannee > 0 ? nannee : 0;
  std::vector<std::string> measured, normalised;
  FUZZ_EXPECT(lines_of(fuzzing::read_file("massbal"), &measured), "massbal has a bad line end");
  FUZZ_EXPECT(lines_of(fuzzing::read_file("massbaln"), &normalised), "massbaln has a bad line end");
  FUZZ_EXPECT(measured.size() == normalised.size(),
              std::to_string(measured.size()) + " lines in massbal, " +
                  std::to_string(normalised.size()) + " in massbaln");
  const std::vector<std::string> head = header(first_year, years);
  // Lines of one row of years: values and codes alike.
  const std::size_t per_line = static_cast<std::size_t>(kValues.lines_for(years));
  FUZZ_EXPECT(
      measured.size() >= head.size() && (measured.size() - head.size()) % (1 + 2 * per_line) == 0,
      std::to_string(measured.size()) + " lines in massbal for " + std::to_string(years) +
          " years");
  for (std::size_t i = 0; i < head.size(); ++i) {
    FUZZ_EXPECT(measured[i] == head[i], "massbal header \"" + measured[i] + "\"");
    FUZZ_EXPECT(normalised[i] == head[i], "massbaln header \"" + normalised[i] + "\"");
  }
  // The fields of line l of a row of years.
  auto fields_on = [&](std::size_t l) {
    return std::min(kValues.per_line, years - static_cast<int>(l) * kValues.per_line);
  };
  for (std::size_t i = head.size(); i + 1 + 2 * per_line <= measured.size();
       i += 1 + 2 * per_line) {
    const std::string where = "cell at line " + std::to_string(i + 1);
    FUZZ_EXPECT(measured[i].size() ==
                    static_cast<std::size_t>(kPosition.line_length(kPosition.per_line, true)),
                where + ": position \"" + measured[i] + "\"");
    FUZZ_EXPECT(measured[i] == normalised[i], where + ": positions differ");
    for (std::size_t l = 0; l < per_line; ++l) {
      const std::string& values = measured[i + 1 + l];
      const std::string& values_n = normalised[i + 1 + l];
      const std::string& codes = measured[i + 1 + per_line + l];
      const int n = fields_on(l);
      const auto value_width = static_cast<std::size_t>(kValues.line_length(n, l == 0));
      FUZZ_EXPECT(values.size() == value_width, where + ": values \"" + values + "\"");
      FUZZ_EXPECT(values_n.size() == value_width, where + ": values \"" + values_n + "\"");
      FUZZ_EXPECT(codes == normalised[i + 1 + per_line + l], where + ": codes differ");
      FUZZ_EXPECT(codes.size() == static_cast<std::size_t>(kCodes.line_length(n, l == 0)),
                  where + ": codes \"" + codes + "\"");
      // A code digit where each field starts, blanks elsewhere.
      std::string blanks = codes;
      bool digits = true;
      for (int k = 0; k < n && !codes.empty(); ++k) {
        char& c = blanks[static_cast<std::size_t>(kCodes.field_start(k, l == 0))];
        digits = digits && (c == '0' || c == '1');
        c = ' ';
      }
      FUZZ_EXPECT(digits && blanks.find_first_not_of(' ') == std::string::npos,
                  where + ": codes \"" + codes + "\"");
    }
  }
}

// The run done plainly: every record is tested against every cell of the sweep.
[[noreturn]] void plain_run() {
  run::Params params;
  static run::Sweep sweep;
  static run::Tables tables;
  run::prepare(params, sweep);
  run::open_results(params);
  run::open_points(params);
  run::clear_cells(params, sweep, tables);
  run::ReadStats reads;
  // The file is read only when there is a cell to give its records to.
  if (sweep.cells > 0) {
    const double half = params.pas / 2;
    run::Point point;
    const auto& [year, x, y, z, value] = point;
    recio::ReadSpan span;
    while (run::read_point(run::kPointUnit, &point, recio::Branch::kEnd, nullptr, &span) ==
           recio::kDone) {
      reads.count(span);
      if (x < run::kMinX) continue;
      bool taken = false;
      for (int c = 0; c < sweep.cells; ++c) {
        if (std::fabs(x - sweep.xcent[c]) < half && std::fabs(y - sweep.ycent[c]) < half) {
          run::add_record(params, tables, c + 1, year, z, value);
          taken = true;
        }
      }
      if (taken && run::year_index(params, year) != 0) ++reads.in_grid_and_years;
    }
  }
  run::finish(reads, run::write_cells(params, sweep, tables));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::setup(argc, argv);
  fuzzing::write_file("points.dat", kPoints);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = bytes.find('\0');
  const std::string_view input = bytes.substr(0, zero);
  fuzzing::write_file("input1.txt", input);
  if (zero != std::string_view::npos) fuzzing::write_file("pts2.dat", bytes.substr(zero + 1));
  fuzzing::remove_file("massbal");
  fuzzing::remove_file("massbaln");

  // The six reads of the parameters, by the model.
  static const std::vector<std::vector<Kind>> kReads = {
      {Kind::kReal8, Kind::kReal8, Kind::kReal8, Kind::kReal8},
      {Kind::kReal8, Kind::kReal8},
      {Kind::kReal8, Kind::kReal8, Kind::kReal8},
      {Kind::kText},
      {Kind::kInt},
      {Kind::kInt}};
  fuzzing::ListModel model(input);
  bool params_read = true;
  int first_year = 0, nannee = 0;
  for (const std::vector<Kind>& kinds : kReads) {
    Slot slots[4];
    for (std::size_t k = 0; k < kinds.size(); ++k) slots[k].kind = kinds[k];
    if (model.read(slots, static_cast<int>(kinds.size())) != recio::kDone) {
      params_read = false;
      break;
    }
    if (&kinds == &kReads[4]) first_year = slots[0].i;
    if (&kinds == &kReads[5]) nannee = slots[0].i;
  }

  const int status = fuzzing::guarded([] { run::file8b(); });
  FUZZ_EXPECT(status == 0 || status == 2, "the run ended with status " + std::to_string(status));
  const bool refused = !params_read || nannee > run::kMaxYears;
  if (refused) {
    FUZZ_EXPECT(status == 2, "the run went on with parameters that do not read or exceed a limit");
    FUZZ_EXPECT(fuzzing::read_file("massbal").empty() && fuzzing::read_file("massbaln").empty(),
                "a result file was written before the parameters were refused");
  }
  if (status == 0) check_results(first_year, nannee);

  // The plain run gives the same.
  const std::string measured = fuzzing::read_file("massbal");
  const std::string normalised = fuzzing::read_file("massbaln");
  fuzzing::remove_file("massbal");
  fuzzing::remove_file("massbaln");
  const int plain_status = fuzzing::guarded([] { plain_run(); });
  FUZZ_EXPECT(plain_status == status, "the run ended with status " + std::to_string(status) +
                                          ", the plain run with " + std::to_string(plain_status));
  const std::string plain_measured = fuzzing::read_file("massbal");
  const std::string plain_normalised = fuzzing::read_file("massbaln");
  FUZZ_EXPECT(measured == plain_measured, "massbal differs from the plain run's:\n" +
                                              fuzzing::escaped(measured, 600) + "\n" +
                                              fuzzing::escaped(plain_measured, 600));
  FUZZ_EXPECT(normalised == plain_normalised, "massbaln differs from the plain run's:\n" +
                                                  fuzzing::escaped(normalised, 600) + "\n" +
                                                  fuzzing::escaped(plain_normalised, 600));
  return 0;
}
