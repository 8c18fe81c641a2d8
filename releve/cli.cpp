// The program's options: one subcommand with its options, each with --help.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "releve/releve.hpp"
#include "run/run.hpp"
#include "tool/tool.hpp"

namespace releve {
namespace {

// The opening text of the program's help, handed to tool::Program in run.
const char kProgram[] =
    "releve: from a stake table to a point data file that file8b reads, what a run will make\n"
    "of each record, and an input1.txt without arithmetic.";

// Handed to tool::Program by run, which also serves the plain --help, so the status numbers here
// have to agree with what the three subcommands return.
const char kProgramFooter[] =
    "Examples (in examples/nigardsbreen):\n"
    "  releve import ../nve/2023-08-28_stake_mb_Hydra2_corrected.csv --map nve --glacier 2297 \\\n"
    "      --out points.dat\n"
    "  releve grid --step 500 --points points.dat\n"
    "  releve check\n"
    "\n"
    "Each subcommand's --help says more.  Exit status: 0 done; 1 (check, grid --check) something\n"
    "the run would misread, lose or refuse; 2 the subcommand could not do its work.";

// Fixed text that nothing ties to the options: a default or rule changed in add_import or in the
// import itself has to be changed here by hand as well.
const char kImportFooter[] =
    "A column map (--map) says how a table is read: its separator and comment lines, the\n"
    "columns of each field with their fall-backs, units and no-data codes, the dates, the\n"
    "balance year, the seasons and the CRS; --map nve is the map of NVE's stake table, and a\n"
    "path names a map file of your own (see releve/README.md).  The options over it name\n"
    "columns themselves (--x utm_east,utm_east3: the first that holds a value).\n"
    "\n"
    "Writes one record a line, \"year x y z value\", CR LF; values in m w.e., coordinates as\n"
    "the table wrote them or reprojected into one CRS and rounded.  A row without a year, x,\n"
    "y or value, or with a period that does not fit the season, is left out; one without a\n"
    "height is kept with z 0.  Beside the point file P: P.findings (what the import found,\n"
    "releve check --list KIND), P.periods (the balance years' dates) and P.crs (the CRS).\n"
    "A field that does not read, a quote that does not close, or nothing kept ends the\n"
    "import with status 2.  The file is written through a temporary file and renamed into\n"
    "place: a failed import leaves the old one as it was.  TABLE - reads standard input.\n"
    "\n"
    "Examples:\n"
    "  releve import stakes.csv --map nve --glacier 1094 --out points.dat\n"
    "  releve import stakes.csv --map nve --glacier 2297 --season winter --out pointsw.dat\n"
    "  releve import service.txt --map service.toml --show 5\n"
    "  releve import stakes_latlon.csv --year year --x lon --y lat --z z --value b \\\n"
    "      --from-crs EPSG:4326 --to-crs EPSG:25832 --out points.dat";

// Ends on an open heading, because add_check appends the lines of kinds_text straight after it and
// kCheckExample after those. Text added behind the heading would come between it and its list.
const char kCheckFooter[] =
    "Reads the parameters and the point file with the run's own reader, sweep and cell tests,\n"
    "and reports: records whose values came from more than one line, lines with more than five\n"
    "values, a last record cut short, lines that are not records (a header, a byte-order\n"
    "mark, CR-only line ends); then a summary of where the records go and which cells are\n"
    "written, what the import found (P.findings beside the point file P), and the records the\n"
    "run loses on a cell edge, outside the grid or its years, or with x below 0.01.  Exit\n"
    "status 0 when nothing would be misread or lost, 1 when something would (--allow accepts\n"
    "the kinds of lost records it names), 2 when the check cannot run.\n"
    "\n"
    "Kinds of --list:\n";

// The leading newline makes a blank line before the example, since the last line of kinds_text
// already ends with a newline of its own.
const char kCheckExample[] =
    "\n"
    "Example:\n"
    "  releve check --list edge        (in the folder of input1.txt)";

// The formula for the extents, with the numbers of the second example: 22 cells of 500 give 21 *
// 500 + 250 = 10750 along x, and 18 cells give 17 * 500 + 250 = 8750 along y.
const char kGridFooter[] =
    "Without --corner or --centre the grid is placed on the records of --points: its\n"
    "lower-left corner lies half a unit below a multiple of the step when the records' x and\n"
    "y are whole numbers (or whole multiples of 0.1, 0.01 ...), else mid-way in the widest gap\n"
    "between them modulo the step, so that no record lies on a cell edge, where the run puts\n"
    "it in no cell, and --margin keeps that much room around them.  With a corner or centre\n"
    "and without --cells the grid is the smallest from it that holds them.  Without --years\n"
    "the years are those of the records.  The extents are (n - 1) * pas + pas / 2, which give\n"
    "exactly NX x NY cells with no tie, checked with the run's own sweep, and a remark follows\n"
    "each line.  The summary says where the records go, and which CRS and periods apply: the\n"
    "point file's P.crs and P.periods are carried beside FILE as crs.txt and periods.txt.\n"
    "The point file is named as the run opens it, from the folder of --out, in at most 14\n"
    "characters.  An existing FILE is replaced (--no-clobber: refused; an empty one, as\n"
    "file8b leaves it, counts as none); -o - writes to standard output.  --check [FILE] reads\n"
    "an existing input1.txt and says what grid it makes, with the run's own message when it\n"
    "refuses it.\n"
    "\n"
    "Examples:\n"
    "  releve grid --step 500 --points points.dat\n"
    "  releve grid --corner 395750 6838750 --step 500 --cells 22 18 --points points.dat \\\n"
    "      --years 1962 2020\n"
    "  releve grid --check examples/nigardsbreen/input1.txt";

// The options of import, filled into `io` and `where`.
CLI::App* add_import(tool::Program& program, ImportOptions* io, std::vector<std::string>* where) {
  // CLI11 keeps the addresses of the fields and writes to them during parse, so `io` and `where`
  // must stay alive and in place until program.parse has returned. The returned handle lets run
  // ask whether this subcommand was the one given.
  CLI::App* import =
      program.add_subcommand("import", "a table to a point data file", kImportFooter);
  import
      ->add_option("TABLE", io->table,
                   "the table: CSV with a header row, .xlsx, .ods, .gpkg, .shp; - for standard "
                   "input")
      ->required()
      ->type_name("");
  import
      ->add_option("--map,--preset", io->map,
                   "the column map: nve (the NVE stake table) or a map file")
      ->type_name("MAP");
  import->add_option("--glacier", io->glacier, "keep the rows of this glacier (the map's column)")
      ->type_name("ID");
  import->add_option("--season", io->season, "the map's season: annual, winter or summer")
      ->type_name("SEASON");
  import->add_option("--layer", io->layer, "the layer or sheet to read (default: the first)")
      ->type_name("NAME");
  import->add_option("--separator", io->separator, "CSV: comma, semicolon or tab (default: found)")
      ->check(CLI::IsMember({"comma", "semicolon", "tab"}))
      ->type_name("SEP");
  // The handles of the column options are kept because the exclusion and the type names below are
  // set on them together.
  auto* year = import->add_option("--year", io->year, "column of the year, an integer");
  auto* dated = import->add_option("--year-of-date", io->year_of_date,
                                   "column of a date (23.05.1963 or 1963-05-23) giving the year");
  // The exclusion works both ways: --year together with --year-of-date is a parse error, whichever
  // comes first. The map file has the same rule for its [year] group, tested in read_fields.
  year->excludes(dated);
  // No delimiter is set on these options, unlike --allow of check, so "utm_east,utm_east3" arrives
  // in the options as one text with its comma and has to be split later.
  auto* x = import->add_option("--x", io->x,
                               "columns of x (default: the map's, else the point "
                               "geometry)");
  auto* y = import->add_option("--y", io->y,
                               "columns of y (default: the map's, else the point "
                               "geometry)");
  auto* z = import->add_option("--z", io->z, "columns of z, the height");
  auto* value = import->add_option("--value", io->value, "columns of the value");
  // The type names change the help text and not the parsing: a year or date comes from one column,
  // while x, y, z and value may list fall-back columns.
  for (CLI::Option* column : {year, dated}) column->type_name("COL");
  for (CLI::Option* column : {x, y, z, value}) column->type_name("COL[,COL]");
  import->add_option("--where", *where, "keep the rows whose COL holds VALUE (repeatable)")
      ->type_name("COL=VALUE");
  import->add_flag("--decimal-comma", io->decimal_comma, "read -1,2 as -1.2");
  import->add_option("--from-crs", io->from_crs, "the CRS of x and y, e.g. EPSG:4326")
      ->type_name("CRS");
  import->add_option("--to-crs", io->to_crs, "the CRS to write (default: that of most rows)")
      ->type_name("CRS");
  import
      ->add_option("--resolution", io->resolution,
                   "reprojected x and y rounded to it (default: 0.01)")
      ->check(CLI::PositiveNumber)
      ->type_name("M");
  import->add_flag("--allow-degrees", io->allow_degrees, "write a CRS in degrees");
  import->add_flag("--strict", io->strict, "an empty required field is an error");
  import->add_flag("--lenient-quotes", io->lenient_quotes,
                   "read a quote that does not close as a character");
  import->add_option("--show", io->show, "print how the first N rows are read; write nothing")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  import->add_option("--report", io->report, "write each finding as a line to FILE")
      ->type_name("FILE");
  // The output option is added through the program, as in add_grid, so that both subcommands take
  // it the same way.
  program.add_out_file(import, &io->out,
                       "the point file to write (default, and -: standard output)");
  return import;
}

// The kinds of `kinds`, one a line after two blanks, their names in a column.
std::string kinds_text(const ListKind* kinds, int count) {
  // The first pass finds the longest name, which the second pass needs before it can write its
  // first line.
  std::size_t width = 0;
  for (int i = 0; i < count; ++i) width = std::max(width, std::strlen(kinds[i].name));
  std::string text;
  // With names of 4 and 7 letters the width is 7, so the short one gets 7 + 2 - 4 = 5 blanks
  // behind it and the long one 2, and both explanations start in the same column. The subtraction
  // cannot wrap below zero, as no name is longer than the width. A count of 0 gives an empty text.
  for (int i = 0; i < count; ++i) {
    text += "  " + std::string(kinds[i].name) +
            std::string(width + 2 - std::strlen(kinds[i].name), ' ') + kinds[i].what + "\n";
  }
  return text;
}

// The options of check, filled into `co`.
CLI::App* add_check(tool::Program& program, CheckOptions* co) {
  // The list of kinds in the help is built from kListKinds at start-up, so a kind added to that
  // table appears here without a change to the text.
  CLI::App* check_app =
      program.add_subcommand("check", "what the run will make of each record of a point file",
                             kCheckFooter + kinds_text(kListKinds, kListKindCount) + kCheckExample);
  // Not marked as required, unlike TABLE of import: when it is left out, the initial value of
  // co->points stands, and check has to find the file through the parameters.
  check_app
      ->add_option("POINT_FILE", co->points, "the point file (default: the one input1.txt names)")
      ->type_name("");
  check_app->add_option("--params", co->params, "the parameters file (default: input1.txt)")
      ->type_name("FILE");
  // The parser takes any text for KIND; no membership test is attached, so a name that does not
  // exist gets as far as check.
  check_app->add_option("--list", co->list, "print the records, cells or findings of one KIND")
      ->type_name("KIND");
  // The accepted names joined by commas for the help line, in the form the option itself takes:
  // two kinds named a and b give "a,b", with no comma before the first.
  std::string allowed;
  for (int i = 0; i < kAllowKindCount; ++i) {
    allowed += (i > 0 ? "," : "") + std::string(kAllowKinds[i].name);
  }
  // The delimiter splits "a,b" into two entries of co->allow. The names are not compared with
  // kAllowKinds here, so check receives them as typed.
  check_app
      ->add_option("--allow", co->allow, "accept the lost records of these kinds (" + allowed + ")")
      ->delimiter(',')
      ->type_name("KINDS");
  return check_app;
}

// The numbers of grid as given, before they go into its options.
struct GridNumbers {
  // An empty vector means that the option was not given; fill_grid turns that into the flags and
  // fields of GridOptions.
  std::vector<double> corner, centre, factor;
  std::vector<int> cells, years;
  // Stays empty when --check is given without a file, and run then puts the default name in its
  // place.
  std::string check_path;
  // Set by add_grid. Its count tells "--check without a file" from "no --check", which an empty
  // check_path alone cannot.
  CLI::Option* check = nullptr;
  bool force = false;  // replacing is the default
};

// The options of grid, filled into `go` and `n`.
CLI::App* add_grid(tool::Program& program, GridOptions* go, GridNumbers* n) {
  // As in add_import, `go` and `n` must outlive the parse. Options that take several numbers go
  // into `n` first, and fill_grid moves them on afterwards; the single values go straight into
  // `go`.
  CLI::App* grid_app = program.add_subcommand(
      "grid", "an input1.txt placed on the records, or from a corner", kGridFooter);
  // With exactly two values expected, the parser refuses another number of them, so after a parse
  // the vector holds either nothing or an x and a y.
  grid_app->add_option("--corner", n->corner, "the lower-left corner of the grid")
      ->expected(2)
      ->type_name("X Y");
  // The parser does not exclude this against --corner. When both are given, fill_grid sets both
  // flags and takes the corner's numbers.
  grid_app->add_option("--centre", n->centre, "the centre of the lower-left cell")
      ->expected(2)
      ->type_name("X Y");
  grid_app->add_option("--step", go->step, "the cell side and grid step (pas)")->type_name("S");
  grid_app->add_option("--cells", n->cells, "cells along x and y (default: from --points)")
      ->expected(2)
      ->type_name("NX NY");
  grid_app->add_option("--margin", go->margin, "room around the records when --cells is not given")
      ->type_name("M");
  grid_app->add_option("--points", go->points, "the point file, at most 14 characters")
      ->type_name("FILE");
  // The order of the two years is not tested here or in fill_grid; they are passed on as typed.
  grid_app->add_option("--years", n->years, "the first and last year (default: those of --points)")
      ->expected(2)
      ->type_name("FIRST LAST");
  // The order on the command line is the order fill_grid reads them in: coef0, coef1, coef2, then
  // divis.
  grid_app->add_option("--factor", n->factor, "the factor's terms (default: 1 0 0 1)")
      ->expected(4)
      ->type_name("coef0 coef1 coef2 divis");
  program.add_out_file(grid_app, &go->out,
                       "the file to write (default: input1.txt; -: standard output)");
  // Replacing is the default; --force stays for the command lines that give it.
  grid_app->add_flag("--force", n->force, "replace an existing FILE (the default)")->group("");
  // Zero or one value, so that "--check" alone is allowed. The handle is stored because run needs
  // to know that the option was present even when no path came with it.
  n->check =
      grid_app
          ->add_option("--check", n->check_path, "say what grid FILE (default input1.txt) makes")
          ->expected(0, 1)
          ->type_name("[FILE]");
  return grid_app;
}

// The grid options from the numbers as given; false after saying what is wrong.
bool fill_grid(const GridNumbers& n, GridOptions* go, tool::Program& program) {
  // This waits until after the parse because --force is a field of `n` while the opposite wish is
  // held in the program's policy. --force is otherwise without effect, replacing being the
  // default.
  if (n.force && program.policy().keep_existing) {
    program.fail("--force and --no-clobber: give one, to replace an existing file or to keep it");
    return false;
  }
  // Both flags are set independently of which numbers are used below, so grid can still see what
  // was given.
  go->corner_given = !n.corner.empty();
  go->centre_given = !n.centre.empty();
  // The corner goes before the centre. With neither given this refers to the empty centre vector,
  // the size test fails, and go->x and go->y keep their initial values.
  const std::vector<double>& origin = go->corner_given ? n.corner : n.centre;
  if (origin.size() == 2) {
    go->x = origin[0];
    go->y = origin[1];
  }
  // Without --cells the counts keep their initial values, and the test for positive numbers is not
  // reached.
  if (n.cells.size() == 2) {
    go->nx = n.cells[0];
    go->ny = n.cells[1];
    // "--cells 22 0" parses as two integers and is refused here, before grid could lay out a grid
    // without a row.
    if (go->nx <= 0 || go->ny <= 0) {
      program.fail("--cells takes two numbers above zero, the cells along x and along y");
      return false;
    }
  }
  // The flag is needed beside the numbers because grid takes the years of the records when none
  // were given, and no year value is set aside to mean that.
  if (n.years.size() == 2) {
    go->years_given = true;
    go->first_year = n.years[0];
    go->last_year = n.years[1];
  }
  // All four or none: the parser demands four numbers, so a partly given factor cannot mix with
  // the defaults.
  if (n.factor.size() == 4) {
    go->coef0 = n.factor[0];
    go->coef1 = n.factor[1];
    go->coef2 = n.factor[2];
    go->divis = n.factor[3];
  }
  return true;
}

}  // namespace

// The option structures are declared before the parse and live to the end of the function, since
// the parser writes into them. After the parse, at most one subcommand is marked as parsed, and
// its branch returns the exit status.
int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  tool::Program program("releve", kProgram, kProgramFooter, out, err);
  // Zero subcommands are let through the parser on purpose of the last line of this function,
  // which then answers with a message naming the three; two in one command are refused.
  program.app().require_subcommand(0, 1);
  ImportOptions io;
  std::vector<std::string> where;
  CLI::App* import = add_import(program, &io, &where);
  CheckOptions co;
  CLI::App* check_app = add_check(program, &co);
  GridOptions go;
  GridNumbers numbers;
  CLI::App* grid_app = add_grid(program, &go, &numbers);
  // A status means that the parse has settled the matter and the program ends with it; an empty
  // optional means carry on with the subcommand.
  if (const std::optional<int> status = program.parse(argc, argv)) return *status;

  if (import->parsed()) {
    for (const std::string& w : where) {
      // Split at the first equals sign, so the value may hold more of them: "name=a=b" asks for
      // column name with value a=b. "COL=" is accepted with an empty value, while "=5" has no
      // column and is refused.
      const auto eq = w.find('=');
      if (eq == std::string::npos || eq == 0)
        return program.fail("--where " + w + ": give COL=VALUE");
      io.where.emplace_back(w.substr(0, eq), w.substr(eq + 1));
    }
    return import_table(io, program);
  }
  if (check_app->parsed()) return check(co, program);
  if (grid_app->parsed()) {
    // Looked at before fill_grid, so with --check the numbers for a new grid are not examined and
    // nothing is laid out.
    if (numbers.check->count() > 0) {
      return grid_check(
          numbers.check_path.empty() ? std::string(run::kParamsFile) : numbers.check_path, program);
    }
    // fill_grid has already printed its message when it returns false, so only the status is left
    // to give.
    return fill_grid(numbers, &go, program) ? grid(go, program) : tool::kFailure;
  }
  // Reached when the command line held no subcommand and the parse did not end the program.
  return program.fail("give a subcommand: import, check or grid (see releve --help)");
}

}  // namespace releve
