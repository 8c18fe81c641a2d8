// The balance-year periods beside a run's parameters: the dates each balance year spans.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "recio/recio.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace tool {
namespace {

// A whole number of exactly `digits` decimal digits (any number when 0).
bool read_digits(std::string_view text, std::size_t digits, long long* value) {
  // The check for empty text also guards the read of text[0] at the end.
  if (text.empty() || (digits != 0 && text.size() != digits)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // from_chars stops at the first character it cannot use, so "12a" is caught by comparing end. It
  // accepts a minus sign by itself, hence the explicit test; a number too large for long long
  // comes back as an error in ec.
  return ec == std::errc() && end == text.data() + text.size() && text[0] != '-' && text[0] != '+';
}

// A year of the run's 4-byte range, with its sign.
bool read_year(std::string_view text, long long* year) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *year);
  // The range check makes the later cast to int lossless: 99999999999 fits a long long but is
  // refused here.
  return ec == std::errc() && end == text.data() + text.size() && *year >= INT32_MIN &&
         *year <= INT32_MAX;
}

// An ISO date yyyy-mm-dd of a day that exists.
bool read_date(std::string_view text, Date* date) {
  long long y = 0, m = 0, d = 0;
  // The order matters: the length is checked before text[4] and text[7] are read, and the month
  // before days_in_month uses it as an index. For 2010-02-29 the month has 28 days, so the date is
  // refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      !read_digits(text.substr(0, 4), 4, &y) || !read_digits(text.substr(5, 2), 2, &m) ||
      !read_digits(text.substr(8, 2), 2, &d) || m < 1 || m > 12 || d < 1 ||
      d > days_in_month(y, static_cast<int>(m))) {
    return false;
  }
  *date = {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
  return true;
}

// The fields of a line, separated by tabs or blanks.
std::vector<std::string_view> fields_of(std::string_view line) {
  // The fields are views into the line and are valid as long as its text is.
  std::vector<std::string_view> fields;
  constexpr std::string_view kSeparators = " \t";
  // A run of separators counts as one, so "2012  2011-10-02" gives two fields and no empty one
  // between them. Trailing separators make the next search return npos, which ends the loop.
  for (std::size_t at = line.find_first_not_of(kSeparators); at != std::string_view::npos;) {
    const std::size_t end = line.find_first_of(kSeparators, at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kSeparators, end);
  }
  return fields;
}

// Reads one line of a periods file into `period`; false with the cause in `why`.
bool read_period(std::string_view line, Period* period, std::string* why) {
  const std::vector<std::string_view> f = fields_of(line);
  long long year = 0, records = 0;
  // Each test relies on those before it: the fields are indexed once there are four, and the dates
  // compared once both have been read.
  if (f.size() != 4) {
    *why = "needs four fields (year, begin, end, records), not " + std::to_string(f.size());
  } else if (!read_year(f[0], &year)) {
    *why = "cannot read a year from " + recio::quote(f[0]);
  } else if (!read_date(f[1], &period->begin)) {
    *why = "cannot read a date yyyy-mm-dd from " + recio::quote(f[1]);
  } else if (!read_date(f[2], &period->end)) {
    *why = "cannot read a date yyyy-mm-dd from " + recio::quote(f[2]);
  } else if (!read_digits(f[3], 0, &records)) {
    *why = "cannot read a number of records from " + recio::quote(f[3]);
  } else if (days_since_epoch(period->end) <= days_since_epoch(period->begin)) {
    *why = "the balance year ends on " + std::string(f[2]) + ", not after it begins on " +
           std::string(f[1]);
  } else {
    // The year and records are set last, but begin and end may already be filled when a line is
    // refused, so the caller must not use the period after false.
    period->year = static_cast<int>(year);
    period->records = records;
    return true;
  }
  return false;
}

}  // namespace

// The month must be 1 to 12, since it indexes the table unchecked. 1900 is divisible by 100 but
// not by 400, so its February has 28 days; that of 2000 has 29.
int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Starting the year in March puts the leap day last, so it shifts no other month. For 1970-01-01,
// y is 1969, the era 4, the year of the era 369 and the day of the year 306; the sum 4 * 146097 +
// 135080 - 719468 is 0.
std::int64_t days_since_epoch(const Date& date) {
  // Days from civil, in the proleptic Gregorian calendar: years of 400 from March 1.
  const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  // Integer division rounds towards zero, so negative years are moved down by 399 first. Year -1
  // then falls in era -1 as year 399, and year_of_era stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 gives the days before month m: 31 for
  // April, 306 for January.
  const std::int64_t day_of_year =
      (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

Date date_of(std::int64_t days) {
  // Civil from days: the same eras of 400 years from March 1, run backwards.
  days += 719468;
  // 146096 is one less than the days of an era, which rounds negative days down as in
  // days_since_epoch.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // The terms take out the leap days so that dividing by 365 cannot run over. On the last day of
  // an era, 146096 - 100 + 4 - 1 is 145999, which gives year 399 and not 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  Date d;
  d.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March year that began before them, so the calendar year is
  // one higher.
  d.year = static_cast<int>(year_of_era + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

// Years 0 to 9999 give the ten characters read_date accepts; a year outside that range gives text
// it refuses.
std::string iso_text(const Date& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buf;
}

Date shifted(const Date& date, int years) {
  Date d = date;
  d.year += years;
  // February 29 becomes February 28 when the target year is not leap, so shifting forth and back
  // need not return the same date: 2024-02-29 by 1 and then by -1 is 2024-02-28.
  d.day = std::min(d.day, days_in_month(d.year, d.month));
  return d;
}

std::string periods_beside(const std::string& params_path) {
  return (std::filesystem::path(params_path).parent_path() / kPeriodsFile).string();
}

// No file means no periods and success. The years kept rise strictly, so a repeated year is
// refused. On a refused line the periods before it stay in the list, so a caller has to heed the
// result.
bool read_periods(const std::string& params_path, std::vector<Period>* periods,
                  std::string* error) {
  periods->clear();
  const std::string path = periods_beside(params_path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  std::string text;
  if (!staging::read_file(path, &text, error)) return false;
  // The lines are views, so text must stay alive and unchanged through the loop.
  const std::vector<std::string_view> lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    if (line.empty() || line[0] == '#') continue;
    // A year whose begin or end the import did not know ("-") has no period of its own.
    const std::vector<std::string_view> f = fields_of(line);
    // Such a line is passed over before its year and count are read, and it takes no part in the
    // check that years rise. With other than four fields it goes on to read_period and is refused.
    if (f.size() == 4 && (f[1] == "-" || f[2] == "-")) continue;
    Period period;
    std::string why;
    if (read_period(line, &period, &why)) {
      if (periods->empty() || period.year > periods->back().year) {
        periods->push_back(period);
        continue;
      }
      why = "the year " + std::to_string(period.year) + " does not follow " +
            std::to_string(periods->back().year) + ": the years must rise";
    }
    *error = path + ":" + std::to_string(i + 1) + ": " + why;
    return false;
  }
  return true;
}

}  // namespace tool
