// The rules that read a field of a table: dates, units of value, no-data look-alikes, and
// coordinates rounded to a resolution.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "recio/recio.hpp"
#include "releve/import.hpp"
#include "tool/tool.hpp"

namespace releve::imp {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// There is no overflow or digit check: parse_date passes at most four characters, and only once
// all_digits has accepted them.
int number_of(std::string_view digits) {
  int v = 0;
  for (const char c : digits) v = v * 10 + (c - '0');
  return v;
}

// The fields of a date in one of the forms; false when `text` is not in it.
bool split_date(std::string_view text, DateFormat format, std::string_view* y, std::string_view* m,
                std::string_view* d) {
  const auto sep_at = [&](std::size_t i, std::string_view seps) {
    return text.size() > i && seps.find(text[i]) != std::string_view::npos;
  };
  const bool any = format == DateFormat::kAny;
  // Length alone decides this form; parse_date rejects the pieces later if they are not digits.
  if ((format == DateFormat::kCompact || any) && text.size() == 8) {
    *y = text.substr(0, 4), *m = text.substr(4, 2), *d = text.substr(6, 2);
    return true;
  }
  if (text.size() != 10) return false;
  const std::string_view day_first = any ? "./" : ".";
  // Both separators must be the same character. Under kAny a slashed date with two leading digits
  // is read day first, so 05/03/2020 is 5 March.
  if ((format == DateFormat::kDayFirst || any) && sep_at(2, day_first) && text[5] == text[2]) {
    *d = text.substr(0, 2), *m = text.substr(3, 2), *y = text.substr(6, 4);
    return true;
  }
  const std::string_view iso = any ? "-/" : "-";
  if ((format == DateFormat::kIso || any) && sep_at(4, iso) && text[7] == text[4]) {
    *y = text.substr(0, 4), *m = text.substr(5, 2), *d = text.substr(8, 2);
    return true;
  }
  return false;
}

// How many decimals `resolution` has, up to 9.
int decimals_of(double resolution) {
  int d = 0;
  double scaled = resolution;
  // The tolerance absorbs the binary error that repeated scaling leaves. For 0.25 the values run
  // 0.25, 2.5, 25, which gives 2.
  while (d < 9 && std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled)) {
    scaled *= 10;
    ++d;
  }
  return d;
}

}  // namespace

bool date_format_named(std::string_view name, DateFormat* format) {
  static const std::pair<std::string_view, DateFormat> names[] = {
      {"yyyymmdd", DateFormat::kCompact},
      {"dd.mm.yyyy", DateFormat::kDayFirst},
      {"yyyy-mm-dd", DateFormat::kIso},
      {"any", DateFormat::kAny}};
  for (const auto& [n, f] : names) {
    if (n == name) {
      *format = f;
      return true;
    }
  }
  return false;
}

bool parse_date(std::string_view text, DateFormat format, Date* date) {
  text = tool::trim(text);
  // Cuts off a time of day: 2020-05-03T12:00 becomes 2020-05-03. When neither mark occurs both
  // finds give npos and the whole text stays.
  text = text.substr(0, std::min(text.find(' '), text.find('T')));
  std::string_view y, m, d;
  if (!split_date(text, format, &y, &m, &d)) return false;
  if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return false;
  const int year = number_of(y), month = number_of(m), day = number_of(d);
  // The month is tested first, so days_in_month is asked only about months 1 to 12.
  if (month < 1 || month > 12 || day < 1 || day > tool::days_in_month(year, month)) return false;
  *date = {year, month, day, tool::days_since_epoch({year, month, day})};
  return true;
}

std::string iso_date(long long days) { return tool::iso_text(tool::date_of(days)); }

// `places` is how far the decimal point moves left to turn the unit into m w.e., ready for
// shift_decimal: 1250 mm w.e. with 3 places is 1.25.
bool value_unit(std::string_view unit, int* places) {
  static const std::pair<std::string_view, int> units[] = {
      {"m w.e.", 0}, {"cm w.e.", 2}, {"mm w.e.", 3}, {"kg m-2", 3}};
  for (const auto& [name, p] : units) {
    if (name == unit) {
      *places = p;
      return true;
    }
  }
  return false;
}

// Works on the text rather than the parsed double, so the digits given survive without binary
// rounding. With 3 places, -1250 splits into 1 and 250 and comes out as -1.25.
bool shift_decimal(std::string_view number, int places, std::string* out) {
  double check = 0;
  // The parsed value serves only to reject text that is not a finite number; the steps below rely
  // on that.
  if (!recio::to_real(number, &check) || !std::isfinite(check)) return false;
  std::string_view s = number;
  std::string sign;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    if (s[0] == '-') sign = "-";
    s.remove_prefix(1);
  }
  const std::size_t e = s.find_first_of("eEdD");
  if (e != std::string_view::npos) {  // move the exponent instead of the point
    int exponent = 0;
    std::int32_t read = 0;
    const std::string_view tail = s.substr(e + 1);
    // A leading plus is dropped before the exponent is read. With 3 places, 1.5e+2 becomes 1.5e-1,
    // and a D exponent is written with e.
    if (!recio::to_integer(tail.substr(!tail.empty() && tail[0] == '+'), &read)) return false;
    exponent = static_cast<int>(read) - places;
    *out = sign + std::string(s.substr(0, e)) + "e" + std::to_string(exponent);
    return true;
  }
  const std::size_t point = s.find('.');
  const std::string whole(s.substr(0, point));
  const std::string fraction(point == std::string_view::npos ? "" : s.substr(point + 1));
  std::string digits = whole + fraction;
  long long at = static_cast<long long>(whole.size()) - places;  // the point's new place
  // Pads with zeros until one digit stands before the point: 25 with 3 places has `at` = -1, gains
  // two zeros to become 0025, and gives 0.025.
  if (at <= 0) {
    digits.insert(0, static_cast<std::size_t>(1 - at), '0');
    at = 1;
  }
  std::string int_part = digits.substr(0, static_cast<std::size_t>(at));
  std::string frac_part = digits.substr(static_cast<std::size_t>(at));
  // Leading zeros go, but the last digit always stays, so an integer part of zeros alone remains
  // 0.
  int_part.erase(0, std::min(int_part.find_first_not_of('0'), int_part.size() - 1));
  while (!frac_part.empty() && frac_part.back() == '0') frac_part.pop_back();
  *out = sign + int_part + (frac_part.empty() ? "" : "." + frac_part);
  return true;
}

// True for a number written in nines alone, three or more across the point, sign and outer zeros
// aside: -999.90 and 99.9 match, while 99, 9990 and 0.999 do not, the last for having no whole
// part.
bool looks_like_nodata(std::string_view number) {
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) number.remove_prefix(1);
  std::string digits;
  const std::size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  digits = std::string(whole) + std::string(fraction);
  return !whole.empty() && digits.size() >= 3 && digits.find_first_not_of('9') == std::string::npos;
}

// `resolution` must not be zero. For 1234.56 at 0.25 the nearest multiple is 1234.5, printed as
// 1234.50 and trimmed to 1234.5.
std::string rounded(double v, double resolution) {
  const double r = std::round(v / resolution) * resolution;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals_of(resolution), r);
  std::string s = buf;
  // Zeros are trimmed only after a decimal point, so 1200 keeps its own.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.2 at a resolution of 1 rounds to negative zero, which prints with
  // a sign.
  if (s == "-0") s = "0";
  return s;
}

}  // namespace releve::imp
