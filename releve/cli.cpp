// The program's options: one subcommand with its options, each with --help.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "releve/releve.hpp"
#include "run/run.hpp"

namespace releve {
namespace {

const char kProgram[] =
    "releve: from a stake table to a point data file that file8b reads, what a run will make\n"
    "of each record, and an input1.txt without arithmetic.";

const char kProgramFooter[] =
    "Examples (in examples/nigardsbreen):\n"
    "  releve import ../nve/2023-08-28_stake_mb_Hydra2_corrected.csv --where glacier_id=2297 \\\n"
    "      --year-of-date dt_curr_year_max_date --x utm_east --y utm_north --z altitude \\\n"
    "      --value balance_netto --out points.dat\n"
    "  releve grid --centre 396000 6839000 --step 500 --cells 22 18 --points points.dat \\\n"
    "      --years 1962 2020 --out input1.txt\n"
    "  releve check\n"
    "\n"
    "Each subcommand's --help says more.  Exit status: 0 done; 1 (check, grid --check) something\n"
    "the run would misread or refuse; 2 the subcommand could not do its work.";

const char kImportFooter[] =
    "Writes one record a line, \"year x y z value\", CR LF, each value copied as the text of\n"
    "its field.  A row with an empty required field is left out and named on standard error\n"
    "(--strict: an error); a field that is not a number ends the import.  The file is written\n"
    "through a temporary file: a failed import leaves the old one as it was.  A summary line\n"
    "ends the import on standard error.\n"
    "\n"
    "Example:\n"
    "  releve import stakes.csv --where glacier_id=2297 --year-of-date dt_curr_year_max_date \\\n"
    "      --x utm_east --y utm_north --z altitude --value balance_netto --out points.dat\n"
    "  releve import stakes_latlon.csv --year year --x lon --y lat --z z --value b \\\n"
    "      --from-crs EPSG:4326 --to-crs EPSG:25832 --out points.dat";

const char kCheckFooter[] =
    "Reads the parameters and the point file with the run's own reader, sweep and cell tests,\n"
    "and reports: records whose values came from more than one line, lines with more than five\n"
    "values, a last record cut short, lines that are not records (a header, a byte-order\n"
    "mark, CR-only line ends); then a summary of where the records go and which cells are\n"
    "written.  Exit status 0 when nothing would be misread, 1 when something would, 2 when the\n"
    "check cannot run.\n"
    "\n"
    "Example:\n"
    "  releve check --list edge        (in the folder of input1.txt)";

const char kGridFooter[] =
    "Writes the extents (n - 1) * pas + pas / 2, which give exactly NX x NY cells with no tie,\n"
    "checks them with the run's own sweep, and puts a remark after each line.  Without --cells\n"
    "the grid from the corner is the smallest that holds the records of --points with --margin\n"
    "around them; without --years the years are those of its records.  The point file is\n"
    "named as the run opens it, from the folder of --out.  --check [FILE] reads an existing\n"
    "input1.txt and says what grid it makes, with the run's own message when it refuses it.\n"
    "\n"
    "Examples:\n"
    "  releve grid --corner 395750 6838750 --step 500 --cells 22 18 --points points.dat \\\n"
    "      --years 1962 2020\n"
    "  releve grid --corner 395500 6838500 --step 500 --margin 250 --points points.dat\n"
    "  releve grid --check examples/nigardsbreen/input1.txt";

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{kProgram, "releve"};
  app.footer(kProgramFooter);
  app.require_subcommand(1);

  ImportOptions io;
  std::vector<std::string> where;
  CLI::App* import = app.add_subcommand("import", "a table to a point data file");
  import->footer(kImportFooter);
  import
      ->add_option("TABLE", io.table, "the table: CSV with a header row, .xlsx, .ods, .gpkg, .shp")
      ->required();
  import->add_option("--layer", io.layer, "the layer or sheet to read (default: the first)");
  import->add_option("--separator", io.separator, "CSV: comma, semicolon or tab (default: found)")
      ->check(CLI::IsMember({"comma", "semicolon", "tab"}));
  auto* year = import->add_option("--year", io.year, "column of the year, an integer");
  auto* dated = import->add_option("--year-of-date", io.year_of_date,
                                   "column of a date (23.05.1963 or 1963-05-23) giving the year");
  year->excludes(dated);
  import->add_option("--x", io.x, "column of x (default: the point geometry)");
  import->add_option("--y", io.y, "column of y (default: the point geometry)");
  import->add_option("--z", io.z, "column of z, the height")->required();
  import->add_option("--value", io.value, "column of the value")->required();
  import->add_option("--where", where,
                     "COL=VALUE: keep the rows whose COL holds VALUE (repeatable)");
  import->add_flag("--decimal-comma", io.decimal_comma, "read -1,2 as -1.2");
  auto* from = import->add_option("--from-crs", io.from_crs, "the CRS of x and y, e.g. EPSG:4326");
  auto* to = import->add_option("--to-crs", io.to_crs, "the CRS to write, e.g. EPSG:25832");
  from->needs(to);
  to->needs(from);
  import->add_flag("--strict", io.strict, "an empty required field is an error");
  import->add_option("--out", io.out, "the point file to write (default: standard output)");

  CheckOptions co;
  CLI::App* check_app =
      app.add_subcommand("check", "what the run will make of each record of a point file");
  check_app->footer(kCheckFooter);
  check_app->add_option("POINT_FILE", co.points,
                        "the point file (default: the one input1.txt names)");
  check_app->add_option("--params", co.params, "the parameters file (default: input1.txt)");
  std::string kinds;
  for (int i = 0; i < kListKindCount; ++i) {
    kinds += std::string("\n  ") + kListKinds[i].name + ": " + kListKinds[i].what;
  }
  check_app->add_option("--list", co.list, "print the records or cells of one KIND:" + kinds);

  GridOptions go;
  std::vector<double> corner, centre, factor;
  std::vector<int> cells, years;
  std::string check_path;
  CLI::App* grid_app = app.add_subcommand("grid", "an input1.txt from a corner, a step and cells");
  grid_app->footer(kGridFooter);
  auto* corner_opt =
      grid_app->add_option("--corner", corner, "X Y: the lower-left corner of the grid")
          ->expected(2);
  auto* centre_opt =
      grid_app->add_option("--centre", centre, "X Y: the centre of the lower-left cell")
          ->expected(2);
  corner_opt->excludes(centre_opt);
  grid_app->add_option("--step", go.step, "S: the cell side and grid step (pas)");
  grid_app->add_option("--cells", cells, "NX NY: cells along x and y (default: from --points)")
      ->expected(2);
  grid_app->add_option("--margin", go.margin, "M: around the records when --cells is not given");
  grid_app->add_option("--points", go.points, "FILE: the point file, at most 14 characters");
  grid_app->add_option("--years", years, "FIRST LAST (default: those of --points)")->expected(2);
  grid_app->add_option("--factor", factor, "coef0 coef1 coef2 divis (default: 1 0 0 1)")
      ->expected(4);
  grid_app->add_option("--out", go.out, "FILE to write (default: input1.txt)");
  grid_app->add_flag("--force", go.force, "replace an existing FILE");
  auto* check_opt = grid_app
                        ->add_option("--check", check_path,
                                     "[FILE]: say what grid FILE (default input1.txt) makes")
                        ->expected(0, 1);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    app.exit(e, out, err);
    out.flush();
    return kSuccess;
  } catch (const CLI::ParseError& e) {
    err << "releve: " << e.what() << "\n";
    err << "Run 'releve --help' or 'releve SUBCOMMAND --help' for the options.\n";
    return kFailure;
  }

  int status = kFailure;
  if (import->parsed()) {
    for (const std::string& w : where) {
      const auto eq = w.find('=');
      if (eq == std::string::npos || eq == 0) {
        err << "releve: --where " << w << ": give COL=VALUE\n";
        return kFailure;
      }
      io.where.emplace_back(w.substr(0, eq), w.substr(eq + 1));
    }
    status = import_table(io, out, err);
  } else if (check_app->parsed()) {
    status = check(co, out, err);
  } else if (grid_app->parsed()) {
    if (check_opt->count() > 0) {
      status =
          grid_check(check_path.empty() ? std::string(run::kParamsFile) : check_path, out, err);
    } else {
      go.corner_given = !corner.empty();
      go.centre_given = !centre.empty();
      const std::vector<double>& origin = go.corner_given ? corner : centre;
      if (origin.size() == 2) {
        go.x = origin[0];
        go.y = origin[1];
      }
      if (cells.size() == 2) {
        go.nx = cells[0];
        go.ny = cells[1];
        if (go.nx <= 0 || go.ny <= 0) {
          err << "releve: --cells takes two numbers above zero, the cells along x and along y\n";
          return kFailure;
        }
      }
      if (years.size() == 2) {
        go.years_given = true;
        go.first_year = years[0];
        go.last_year = years[1];
      }
      if (factor.size() == 4) {
        go.coef0 = factor[0];
        go.coef1 = factor[1];
        go.coef2 = factor[2];
        go.divis = factor[3];
      }
      status = grid(go, out, err);
    }
  }
  out.flush();
  err.flush();
  return status;
}

}  // namespace releve
