// The parts of `releve import`, in the order an import takes them: the column map that
// describes a table, the table read into rows of text, the rules that read a field (dates,
// units, no-data codes, rounding), and what the import found.  Private to releve: the
// subcommand itself is releve::import_table in releve/releve.hpp.
//
// Statuses.  Nothing throws.  A routine that can fail returns false and sets `error` to one
// line naming the file (and the line) and the cause.
#ifndef FILE8B_RELEVE_IMPORT_HPP_
#define FILE8B_RELEVE_IMPORT_HPP_

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace releve::imp {

// --- Fields ----------------------------------------------------------------------------------

// How the dates of a table are written; kAny takes each of the others and dd/mm/yyyy,
// yyyy/mm/dd.  A time may follow the date after a blank or a 'T'.
enum class DateFormat { kAny, kCompact, kDayFirst, kIso };

// A calendar day, and its number of days since 1970-01-01.
struct Date {
  int year = 0, month = 0, day = 0;
  long long days = 0;
};

// The format a map names: "yyyymmdd", "dd.mm.yyyy", "yyyy-mm-dd" or "any"; false for another.
bool date_format_named(std::string_view name, DateFormat* format);
inline constexpr char kDateFormats[] = "yyyymmdd, dd.mm.yyyy, yyyy-mm-dd or any";

// The day `text` writes in `format`; false when it is not a day of the calendar so written.
bool parse_date(std::string_view text, DateFormat format, Date* date);

// The day `days` after 1970-01-01 as yyyy-mm-dd.
std::string iso_date(long long days);

// The places a value in `unit` moves its decimal point by to be in m w.e.: 0 for "m w.e.", 2 for
// "cm w.e.", 3 for "mm w.e." and for "kg m-2"; false for a unit the import does not know.
bool value_unit(std::string_view unit, int* places);
inline constexpr char kValueUnits[] = "m w.e., cm w.e., mm w.e., kg m-2";

// `number` (a decimal the run reads, with or without an exponent) divided by 10^places,
// exactly, as text: "-1250" and 3 give "-1.25", "5e2" and 3 give "5e-1".  False when `number`
// is not such a decimal.
bool shift_decimal(std::string_view number, int places, std::string* out);

// True when `number` looks like a code for no value: its digits, leading zeros and trailing
// zeros after the point aside, are three or more nines and it is not below 1 (9.99, -99.9,
// 999, -9999; not 0.999).
bool looks_like_nodata(std::string_view number);

// `v` rounded to a multiple of `resolution` (0.01, 1, 0.5), written with the decimals of the
// resolution and without trailing zeros: 6841500.999999997 at 0.01 gives "6841501".
std::string rounded(double v, double resolution);

// --- The column map --------------------------------------------------------------------------

// Where one field of a record comes from: the first of `columns` that holds a value, a field
// that holds one of `nodata` holding none.
struct Source {
  std::vector<std::string> columns;
  std::vector<std::string> nodata;
  std::string unit;  // as the map writes it; empty: the unit of the point file
  int places = 0;    // for a value: how far its unit moves the decimal point to m w.e.
};

// A season a map knows: the column of its values, the dates of each reading's period, the
// length a period of the season has, and the values that are plausible for it (m w.e.).
struct Season {
  std::string name;
  Source value;
  std::string begin, end;          // date columns of the period; empty: not known
  int min_days = 0, max_days = 0;  // the period's length in days; 0, 0: any length
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
};

// A table described: how to read it, where each field of a record comes from, and how the
// balance year, the season and the CRS follow from its columns.
struct ColumnMap {
  std::string name;  // as messages name the map: "the map nve", "the map FILE"
  // [table]
  std::string separator;  // "", ",", ";", "\t" or " " (runs of blanks)
  std::string comment;    // prefix of the comment lines before the header row
  int skip = 0;           // lines before the header row skipped whatever they hold
  bool decimal_comma = false;
  // [glacier]
  std::string glacier_column;
  // "nve" or "rgi": the glacier's id names a glacier of the shipped inventory (an NVE
  // glacier id or an RGIId), whose range of heights the import holds the heights against
  std::string glacier_ids;
  // [year]: an integer column, or the calendar year of a date column, "begin" or "end"
  std::string year_column, year_date;
  // [dates]
  DateFormat date_format = DateFormat::kAny;
  std::string date_format_name = "any";
  std::vector<std::string> date_nodata;
  std::vector<std::string> date_order;  // date columns that follow each other in time
  // [x], [y], [z]; x and y from the point geometry when no column is named
  Source x, y, z;
  // [crs]: the CRS of every row, a column naming it, or a column of UTM zones
  std::string crs, crs_column, zone_column;
  std::string zone_crs = "EPSG:258{zone}";  // the CRS of zone N: {zone} stands for N
  double resolution = 0.01;                 // of reprojected coordinates
  // [season.NAME]
  std::vector<Season> seasons;
};

// The maps shipped with releve, by name ("nve"), and where the shipped map `name` is; empty
// when there is none of that name.
std::vector<std::string> shipped_maps();
std::string shipped_map(const std::string& name);

// Reads the map `text` (TOML) from `origin` (a path, for messages) into `map`.  Refuses a key
// or table it does not know, a value of the wrong type, a unit or a date format it does not
// know, naming the line.
bool read_map(std::string_view text, const std::string& origin, ColumnMap* map, std::string* error);

// Reads the map `name`: a shipped map by its name, else a file.
bool load_map(const std::string& name, ColumnMap* map, std::string* error);

// The season `name` of `map`, or null.
const Season* season_of(const ColumnMap& map, std::string_view name);

// --- The table -------------------------------------------------------------------------------

// A row of a table: where it is ("line 7" of a CSV, "row 7" of another table), its fields as
// text, in the order of the columns, and its point geometry when it has one.
struct Row {
  std::string place;
  std::vector<std::string> fields;
  bool has_point = false;
  double px = 0, py = 0;
  bool other_geometry = false;  // a geometry that is not a point
};

struct Table {
  std::vector<std::string> columns;
  std::vector<Row> rows;
  std::string crs_wkt;            // the layer's CRS (a GIS table), empty when none
  long long lines = 0;            // physical lines of a CSV
  long long joined_rows = 0;      // rows whose quoted fields held line ends
  long long joined_lines = 0;     // the lines they took beyond one each
  long long unclosed_quotes = 0;  // under lenient quotes: quotes read as a character
};

// How a CSV text is split.
struct CsvOptions {
  std::string separator;  // as in ColumnMap; empty: found from the header row
  std::string comment;
  int skip = 0;
  bool lenient_quotes = false;
};

// Splits the CSV `text` of the table `shown` into its header row and rows.  A field that
// starts with a double quote runs to the next lone double quote ("" stands for one), over
// line ends too; a quote inside an unquoted field is a character.  A quote that does not
// close, or a quoted field over line ends whose row then holds another number of fields than
// the header, is an error naming the line where the quote opened; with `lenient_quotes` such
// a quote is read as a character and the rows joined are counted.  Empty lines hold no row.
bool read_csv(std::string_view text, const std::string& shown, const CsvOptions& options,
              Table* table, std::string* error);

// The GDAL drivers the import opens a table other than a CSV with.
inline constexpr const char* kTableDrivers[] = {"XLSX", "ODS", "GPKG", "ESRI Shapefile", nullptr};

// Reads the layer `layer` (empty: the first) of the table at `path` (shown as `shown`) with
// one of kTableDrivers: each field as GDAL prints it, the point geometry and the layer's CRS.
bool read_layer(const std::string& path, const std::string& shown, const std::string& layer,
                Table* table, std::string* error);

// True when `path` names a CSV text by its extension (.csv, .tsv, .txt, .dat).
bool is_csv(const std::string& path);

// --- What the import found -------------------------------------------------------------------

// The kinds of findings, in the order of releve::kFindingKinds, which names them as the
// findings file and `releve check --list` do.
enum class Kind {
  kFallback,         // a field taken from a fall-back column
  kNoHeight,         // kept with z 0
  kEmpty,            // left out for an empty field
  kDuplicate,        // the same record as an earlier one
  kDatesOutOfOrder,  // a reading's dates do not follow each other
  kNodataLike,       // a value that looks like a no-data code
  kImplausible,      // a value outside the season's plausible range
  kHeightOutside,    // a height outside the glacier's range in the inventory
  kPeriod,           // a period that does not fit the season's length, left out
};
const char* kind_name(Kind kind);

struct Finding {
  Kind kind;
  long long record = 0;  // the line of the record in the point file; 0: no record written
  std::string place;     // "line N" or "row N" of the table
  std::string detail;    // one line of plain text
};

// The findings file: "# releve import of TABLE", then one line a finding,
// KIND<TAB>RECORD<TAB>PLACE<TAB>DETAIL (RECORD "-" for a row not written).
std::string findings_text(const std::string& table, const std::vector<Finding>& findings);

// The findings as lines for people: "TABLE, PLACE: DETAIL (KIND)".
std::string report_text(const std::string& table, const std::vector<Finding>& findings);

// A record's year and its period, for the periods file.
struct Dated {
  int year = 0;
  std::optional<long long> begin, end;  // days since 1970-01-01
};

// The periods file: "# year<TAB>begin<TAB>end<TAB>records", then for each year of `records`
// in order its median begin and end dates (yyyy-mm-dd, "-" when none of its records has one)
// and its number of records.  A record's dates count only when its begin comes before its
// end and its end falls in the calendar year that names the balance year.
std::string periods_text(const std::vector<Dated>& records);

}  // namespace releve::imp

#endif  // FILE8B_RELEVE_IMPORT_HPP_
