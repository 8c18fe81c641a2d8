// The unit of the values as CF's NetCDF files take it: one that UDUNITS parses.
#include <udunits2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "carte/carte.hpp"
#include "recio/recio.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

// Declared first in cf_unit, the system outlives the units made from it, since locals are
// destroyed in reverse order.
struct SystemFree {
  void operator()(ut_system* s) const { ut_free_system(s); }
};
struct UnitFree {
  void operator()(ut_unit* u) const { ut_free(u); }
};
using UnitPtr = std::unique_ptr<ut_unit, UnitFree>;

// The ways glaciologists write "water equivalent" after a length, in lower case.
constexpr std::string_view kWaterEquivalent[] = {
    "of water equivalent", "water equivalent", "w. e.", "w.e.", "w.e", "weq", "we",
};

std::string lower(std::string_view text) {
  std::string s(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of UTF-8 text can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The length before a water-equivalent ending of `text` ("m" of "m w.e."), or empty.
std::string length_before_water_equivalent(std::string_view text) {
  // Lowering goes byte by byte and keeps the length, so an ending measured on the lowered copy can
  // be cut from the original, whose case is kept for UDUNITS.
  const std::string low = lower(text);
  // The first match wins, so "of water equivalent" must stand before "water equivalent"; otherwise
  // "m of water equivalent" would leave "m of".
  for (const std::string_view ending : kWaterEquivalent) {
    if (low.size() <= ending.size() ||
        low.compare(low.size() - ending.size(), ending.size(), ending.data(), ending.size()) != 0) {
      continue;
    }
    std::string_view length = tool::trim(text.substr(0, text.size() - ending.size()));
    // An abbreviated length loses its point: "mm. w.e." gives "mm".
    if (!length.empty() && length.back() == '.') length.remove_suffix(1);
    return std::string(length);
  }
  return {};
}

}  // namespace

bool cf_unit(std::string_view given, CfUnit* unit, std::string* error) {
  *unit = {};
  const std::string_view text = tool::trim(given);
  if (text.empty()) return true;
  // UDUNITS prints its own messages to stderr by default; failures are reported through `error`
  // alone.
  ut_set_error_message_handler(ut_ignore);
  const std::unique_ptr<ut_system, SystemFree> system(ut_read_xml(nullptr));
  if (!system) {
    *error =
        "--units: cannot read the unit database of UDUNITS (" +
        std::string(std::getenv("UDUNITS2_XML_PATH") != nullptr ? "UDUNITS2_XML_PATH"
                                                                : "the package libudunits2-data") +
        ")";
    return false;
  }
  const UnitPtr metre(ut_get_unit_by_name(system.get(), "meter"));
  const std::string length = length_before_water_equivalent(text);
  if (!length.empty()) {
    const UnitPtr parsed(ut_parse(system.get(), length.c_str(), UT_UTF8));
    // An ending counts only after a length: "m w.e." gives "m" and true, whereas "kg we" fails
    // here and is then tried as a whole.
    if (parsed && ut_are_convertible(parsed.get(), metre.get()) != 0) {
      *unit = {length, true};
      return true;
    }
  }
  // ut_parse needs a terminated string, which a view does not promise.
  const std::string whole(text);
  const UnitPtr parsed(ut_parse(system.get(), whole.c_str(), UT_UTF8));
  if (!parsed) {
    *error = "--units " + recio::quote(text) +
             ": not a unit UDUNITS knows; give one such as \"m w.e.\", \"mm w.e.\" or "
             "\"kg m-2\"";
    return false;
  }
  *unit = {whole, false};
  return true;
}

}  // namespace carte
