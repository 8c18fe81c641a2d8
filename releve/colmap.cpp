// The column map: a TOML file that describes a stake table, read with toml++.  TOML because a
// map is a handful of named settings in a few groups, with lists (the fall-back columns, the
// no-data codes) and numbers (the days of a period, the plausible values) that TOML writes
// as they read, with comments; and toml++ is a well-kept library that says on which line a
// file goes wrong.
#include <toml++/toml.h>

#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "releve/import.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

#ifndef RELEVE_MAPS_SOURCE
#error "RELEVE_MAPS_SOURCE names the folder of the shipped maps in the source tree"
#endif
#ifndef RELEVE_MAPS_INSTALLED
#error "RELEVE_MAPS_INSTALLED names the folder of the shipped maps under the prefix"
#endif

namespace releve::imp {
namespace {

// A walk over one table of the map that knows where it is and what it has read.
class Reader {
 public:
  // Keeps a reference to `origin` and the pointer to `error`, so both must outlive the reader;
  // read_map makes it as a local for one map. The reading methods share a convention: an absent
  // key is no error and leaves the output as it was, so defaults are set before the call.
  Reader(const std::string& origin, std::string* error) : origin_(origin), error_(error) {}

  // False (with the message) when `table` holds a key that is not one of `keys`.
  bool only(const toml::table& table, const std::string& where,
            std::initializer_list<std::string_view> keys) {
    // Stops at the first unknown key. A misspelt setting would otherwise pass unnoticed, because
    // the reading methods treat a missing key as "keep the default".
    for (const auto& [key, node] : table) {
      bool known = false;
      for (const std::string_view k : keys) known = known || k == key.str();
      if (!known) {
        std::string list;
        // The message lists the allowed keys, so a typing error such as "seperator" can be
        // corrected from the message alone.
        for (const std::string_view k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
        return fail(node,
                    where + " has no key " + std::string(key.str()) + " (it has " + list + ")");
      }
    }
    return true;
  }

  bool text(const toml::table& t, std::string_view key, const std::string& where,
            std::string* out) {
    // A missing key succeeds without touching *out; a key of another type fails with its line.
    // Numbers are not converted here, unlike in texts.
    const toml::node* n = t.get(key);
    if (n == nullptr) return true;
    if (!n->is_string()) return fail(*n, where + "." + std::string(key) + " is not a text");
    *out = *n->value<std::string>();
    return true;
  }

  bool integer(const toml::table& t, std::string_view key, const std::string& where, int* out) {
    // The range is tested on the 64-bit value before the cast, so the result fits an int. Values
    // above 1000000 are refused along with negative ones.
    const toml::node* n = t.get(key);
    if (n == nullptr) return true;
    if (!n->is_integer() || *n->value<long long>() < 0 || *n->value<long long>() > 1000000) {
      return fail(*n, where + "." + std::string(key) + " is not a whole number of 0 or more");
    }
    *out = static_cast<int>(*n->value<long long>());
    return true;
  }

  bool number(const toml::table& t, std::string_view key, const std::string& where, double* out) {
    // Takes integers as well as floats, so "resolution = 1" and "resolution = 1.0" mean the same.
    const toml::node* n = t.get(key);
    if (n == nullptr) return true;
    if (!n->is_number()) return fail(*n, where + "." + std::string(key) + " is not a number");
    *out = *n->value<double>();
    return true;
  }

  // A text or a list of texts (whole numbers are taken as their decimal text).
  bool texts(const toml::table& t, std::string_view key, const std::string& where,
             std::vector<std::string>* out) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return true;
    const std::string name = where + "." + std::string(key);
    // Cleared once the key is known to be present, so a list in the map replaces the defaults
    // instead of adding to them, and an empty list leaves none.
    out->clear();
    if (n->is_string()) {
      out->push_back(*n->value<std::string>());
      return true;
    }
    if (!n->is_array()) return fail(*n, name + " is not a text or a list of texts");
    // Integers become decimal text, so a no-data code may be written as -9999 or "-9999". A float
    // is refused: it has no single spelling to compare with a table's text, so 99.9 has to be
    // quoted.
    for (const toml::node& item : *n->as_array()) {
      if (item.is_string()) {
        out->push_back(*item.value<std::string>());
      } else if (item.is_integer()) {
        out->push_back(std::to_string(*item.value<long long>()));
      } else {
        return fail(item, name + " holds an item that is not a text");
      }
    }
    return true;
  }

  // A list of two numbers, the first not above the second.
  bool pair(const toml::table& t, std::string_view key, const std::string& where, double* low,
            double* high) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return true;
    const std::string name = where + "." + std::string(key);
    // as_array gives null for another type, and that and the size are tested before the items are
    // touched. Equal bounds pass: [200, 200] is accepted, [300, 200] is refused.
    const toml::array* a = n->as_array();
    if (a == nullptr || a->size() != 2 || !(*a)[0].is_number() || !(*a)[1].is_number() ||
        *(*a)[0].value<double>() > *(*a)[1].value<double>()) {
      return fail(*n, name + " is not two numbers [low, high]");
    }
    *low = *(*a)[0].value<double>();
    *high = *(*a)[1].value<double>();
    return true;
  }

  const toml::table* group(const toml::table& top, std::string_view key, bool* ok) {
    // Three outcomes: an absent group gives null and leaves *ok alone; a table is returned;
    // something else gives null as well but sets *ok to false with the message. The caller
    // therefore has to look at *ok after the null, or the mistake would pass for an absent group.
    const toml::node* n = top.get(key);
    if (n == nullptr) return nullptr;
    if (!n->is_table())
      *ok = fail(*n, std::string(key) + " is not a table ([" + std::string(key) + "])");
    return n->as_table();
  }

  // Returns false in every case, so a caller can report and leave in one statement. The message
  // replaces what *error_ held.
  bool fail(const toml::node& n, const std::string& cause) {
    *error_ = at(n.source().begin.line) + cause;
    return false;
  }
  // For a parse error, which comes with a line but without a node.
  bool fail_at(long long line, const std::string& cause) {
    *error_ = at(line) + cause;
    return false;
  }
  std::string at(long long line) const {
    return origin_ + (line > 0 ? ", line " + std::to_string(line) : "") + ": ";
  }

 private:
  // A reference and not a copy: see the constructor for what that asks of the caller.
  const std::string& origin_;
  std::string* error_;
};

bool read_table_group(Reader& r, const toml::table& t, ColumnMap* map) {
  // The decimal sign starts as a point, so a map that is silent about it passes the test below and
  // gets decimal_comma false.
  std::string separator, decimal = ".";
  // The chain stops at the first failure, so the message kept is that of the first setting that
  // went wrong.
  if (!r.only(t, "table", {"separator", "comment", "skip", "decimal"}) ||
      !r.text(t, "separator", "table", &separator) ||
      !r.text(t, "comment", "table", &map->comment) || !r.integer(t, "skip", "table", &map->skip) ||
      !r.text(t, "decimal", "table", &decimal)) {
    return false;
  }
  // Each separator can be given by name or, except for the blank, as the character itself.
  static const std::pair<std::string_view, std::string_view> separators[] = {
      {"comma", ","}, {"semicolon", ";"}, {"tab", "\t"}, {"blanks", " "},
      {",", ","},     {";", ";"},         {"\t", "\t"}};
  // No separator, or an empty text, counts as known and leaves map->separator as it was.
  bool known = separator.empty();
  for (const auto& [name, s] : separators) {
    if (name == separator) {
      map->separator = s;
      known = true;
    }
  }
  if (!known) {
    // The key is sure to be present here, since a separator that is not empty can only have come
    // from it; the dereference relies on that.
    return r.fail(*t.get("separator"), "table.separator " + recio::quote(separator) +
                                           " is not comma, semicolon, tab or blanks");
  }
  // As above, a value other than the initial point can only come from the map, so the node exists
  // for the message.
  if (decimal != "." && decimal != ",") {
    return r.fail(*t.get("decimal"), "table.decimal " + recio::quote(decimal) + " is not . or ,");
  }
  map->decimal_comma = decimal == ",";
  return true;
}

// Shared by the groups x, y and z, with `where` as the group's name in messages. A season has its
// own reader, because its columns stand under "value" beside further keys.
bool read_source(Reader& r, const toml::table& t, const std::string& where, Source* s) {
  return r.only(t, where, {"columns", "nodata", "unit"}) &&
         r.texts(t, "columns", where, &s->columns) && r.texts(t, "nodata", where, &s->nodata) &&
         r.text(t, "unit", where, &s->unit);
}

bool read_season(Reader& r, const toml::table& t, const std::string& name, Season* s) {
  const std::string where = "season." + name;
  // The season's name is the key of its table: [season.winter] gives "winter", which season_of
  // later compares exactly.
  s->name = name;
  // Read as doubles because pair deals in doubles; without a days key both stay 0.
  double min_days = 0, max_days = 0;
  if (!r.only(t, where, {"value", "unit", "nodata", "begin", "end", "days", "plausible"}) ||
      !r.texts(t, "value", where, &s->value.columns) || !r.text(t, "unit", where, &s->value.unit) ||
      !r.texts(t, "nodata", where, &s->value.nodata) || !r.text(t, "begin", where, &s->begin) ||
      !r.text(t, "end", where, &s->end) || !r.pair(t, "days", where, &min_days, &max_days) ||
      !r.pair(t, "plausible", where, &s->low, &s->high)) {
    return false;
  }
  // The cast cuts off a fraction: days = [200, 300.5] gives 200 and 300.
  s->min_days = static_cast<int>(min_days);
  s->max_days = static_cast<int>(max_days);
  // The value column is the one setting a season cannot do without, so the message points at the
  // season's own table.
  if (s->value.columns.empty()) return r.fail(t, where + " names no value column (value = ...)");
  // The default comes before the test below, so value_unit sees a filled unit and sets the decimal
  // places for the default in the same way as for a written one.
  if (s->value.unit.empty()) s->value.unit = "m w.e.";
  if (!value_unit(s->value.unit, &s->value.places)) {
    return r.fail(*t.get("unit"), where + ".unit " + recio::quote(s->value.unit) +
                                      " is not a unit the import knows (" + kValueUnits + ")");
  }
  // Tested by the presence of the key, because the numbers cannot tell a missing range from [0,
  // 0]. Without both date columns there is no period whose length could be compared.
  if (t.contains("days") && (s->begin.empty() || s->end.empty())) {
    return r.fail(*t.get("days"), where + ".days needs the period's begin and end columns");
  }
  return true;
}

// The groups [x], [y], [z], [year], [dates], [glacier] and [crs].
bool read_fields(Reader& r, const toml::table& top, ColumnMap* map) {
  // Cleared by group when a name stands for something other than a table. The remaining groups are
  // still read, and the last line returns the outcome.
  bool ok = true;
  const std::pair<const char*, Source*> coordinates[] = {
      {"x", &map->x}, {"y", &map->y}, {"z", &map->z}};
  for (const auto& [name, source] : coordinates) {
    if (const toml::table* t = r.group(top, name, &ok)) {
      if (!read_source(r, *t, name, source)) return false;
      // Coordinates are taken in metres: an empty unit or "m" passes, and "km" is refused instead
      // of being converted.
      if (!source->unit.empty() && source->unit != "m") {
        return r.fail(*t->get("unit"), std::string(name) + ".unit " + recio::quote(source->unit) +
                                           " is not a unit the import knows (m)");
      }
    }
  }
  if (const toml::table* t = r.group(top, "year", &ok)) {
    if (!r.only(*t, "year", {"column", "date"}) ||
        !r.text(*t, "column", "year", &map->year_column) ||
        !r.text(*t, "date", "year", &map->year_date)) {
      return false;
    }
    // Two sources for the year could disagree, so giving both is an error; giving neither is
    // accepted here.
    if (!map->year_column.empty() && !map->year_date.empty()) {
      return r.fail(*t, "year has a column and a date: give one");
    }
  }
  if (const toml::table* t = r.group(top, "dates", &ok)) {
    if (!r.only(*t, "dates", {"format", "nodata", "order"}) ||
        !r.text(*t, "format", "dates", &map->date_format_name) ||
        !r.texts(*t, "nodata", "dates", &map->date_nodata) ||
        !r.texts(*t, "order", "dates", &map->date_order)) {
      return false;
    }
    // Turns the name into the format that the import uses and refuses a name it does not know, so
    // a wrong one shows up when the map is read and not at the first date.
    if (!date_format_named(map->date_format_name, &map->date_format)) {
      return r.fail(*t->get("format"), "dates.format " + recio::quote(map->date_format_name) +
                                           " is not a date format the import knows (" +
                                           kDateFormats + ")");
    }
  }
  if (const toml::table* t = r.group(top, "glacier", &ok)) {
    if (!r.only(*t, "glacier", {"column", "ids"}) ||
        !r.text(*t, "column", "glacier", &map->glacier_column) ||
        !r.text(*t, "ids", "glacier", &map->glacier_ids)) {
      return false;
    }
    // An empty text stands for no particular kind of ids and passes.
    if (!map->glacier_ids.empty() && map->glacier_ids != "nve" && map->glacier_ids != "rgi") {
      return r.fail(*t->get("ids"), "glacier.ids " + recio::quote(map->glacier_ids) +
                                        " is not ids the import knows (nve, rgi)");
    }
  }
  if (const toml::table* t = r.group(top, "crs", &ok)) {
    if (!r.only(*t, "crs", {"crs", "column", "zone_column", "zone_crs", "resolution"}) ||
        !r.text(*t, "crs", "crs", &map->crs) || !r.text(*t, "column", "crs", &map->crs_column) ||
        !r.text(*t, "zone_column", "crs", &map->zone_column) ||
        !r.text(*t, "zone_crs", "crs", &map->zone_crs) ||
        !r.number(*t, "resolution", "crs", &map->resolution)) {
      return false;
    }
    // Each negated test counts as 0 or 1, so the sum is the number of ways given to find the CRS:
    // crs with column gives 1 + 1 + 0 = 2 and is refused, while none at all passes.
    const int given = !map->crs.empty() + !map->crs_column.empty() + !map->zone_column.empty();
    if (given > 1) return r.fail(*t, "crs gives more than one of crs, column and zone_column");
    // "EPSG:326{zone}" passes and "EPSG:32632" does not: without the placeholder each zone would
    // get the same CRS.
    if (map->zone_crs.find("{zone}") == std::string::npos) {
      return r.fail(*t->get("zone_crs"), "crs.zone_crs has no {zone} to put the zone in");
    }
    // Written as a negation so that nan, which TOML can express, is refused together with 0 and
    // negative numbers.
    if (!(map->resolution > 0))
      return r.fail(*t->get("resolution"), "crs.resolution is not above 0");
  }
  // Still false here when one of the groups was not a table, with the message already set.
  return ok;
}

}  // namespace

// The list behind shipped_map and the message of load_map. A name added here needs a NAME.toml in
// the folders of the shipped maps.
std::vector<std::string> shipped_maps() { return {"nve"}; }

// An empty result means that the name is not a shipped map, and load_map then takes it as a path.
std::string shipped_map(const std::string& name) {
  for (const std::string& m : shipped_maps()) {
    if (m == name)
      return tool::shipped_file(RELEVE_MAPS_INSTALLED, RELEVE_MAPS_SOURCE, m + ".toml");
  }
  return {};
}

bool read_map(std::string_view text, const std::string& origin, ColumnMap* map,
              std::string* error) {
  // Every message from here on begins with `origin` and, where it is known, the line.
  Reader r(origin, error);
  toml::table top;
  try {
    // toml++ reports a syntax error by an exception; it is caught here and turned into the false
    // and message that the callers expect.
    top = toml::parse(text, origin);
  } catch (const toml::parse_error& e) {
    return r.fail_at(e.source().begin.line, std::string(e.description()));
  }
  // The map is built in a local and copied to *map at the very end, so a failed read leaves the
  // caller's map unchanged.
  ColumnMap m;
  m.name = origin;
  // The names of the groups are tested before their contents, so a misspelt group is refused. The
  // key "about" is allowed but not read.
  if (!r.only(top, "the map",
              {"about", "table", "glacier", "year", "dates", "x", "y", "z", "crs", "season"})) {
    return false;
  }
  bool ok = true;
  if (const toml::table* t = r.group(top, "table", &ok)) {
    if (!read_table_group(r, *t, &m)) return false;
  }
  // `ok` is tested first, so a "table" that is not a table keeps its message and is not
  // overwritten by a later one.
  if (!ok || !read_fields(r, top, &m)) return false;
  if (const toml::table* seasons = r.group(top, "season", &ok)) {
    // A toml++ table is sorted by key, so the seasons are stored in the order of their names and
    // not in that of the file.
    for (const auto& [name, node] : *seasons) {
      if (!node.is_table())
        return r.fail(node, "season." + std::string(name.str()) + " is not a table");
      Season s;
      if (!read_season(r, *node.as_table(), std::string(name.str()), &s)) return false;
      m.seasons.push_back(s);
    }
  }
  // Catches a "season" that is not a table: the group call gave null, so the loop was skipped
  // without an error of its own.
  if (!ok) return false;
  *map = m;
  return true;
}

bool load_map(const std::string& name, ColumnMap* map, std::string* error) {
  // A shipped name goes before a file of the same name: "nve" reads the shipped map even beside a
  // file nve, which can still be reached as "./nve".
  const std::string shipped = shipped_map(name);
  const std::string path = shipped.empty() ? name : shipped;
  std::string text;
  // On failure *error holds the reason. A name without a slash or a dot was probably meant as a
  // shipped map, so the message then lists those and keeps the reason at its end; a name such as
  // "service.toml" keeps the plain one.
  if (!staging::read_file(path, &text, error)) {
    if (shipped.empty() && name.find('/') == std::string::npos &&
        name.find('.') == std::string::npos) {
      std::string names;
      for (const std::string& m : shipped_maps()) names += (names.empty() ? "" : ", ") + m;
      *error = "--map " + name + ": no shipped map of that name (there is " + names +
               ") and no file: " + *error;
    }
    return false;
  }
  // Messages name a shipped map as "map nve" and not by its installed path, and a user's own file
  // by the path as given.
  return read_map(text, shipped.empty() ? name : "map " + name, map, error);
}

// The result points into map.seasons, so it holds while `map` lives and its seasons are not
// changed. Null means that the map has no season of exactly that name.
const Season* season_of(const ColumnMap& map, std::string_view name) {
  for (const Season& s : map.seasons) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace releve::imp
