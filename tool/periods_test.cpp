// tool: the dates of the balance years and the periods file beside a run's parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/testutil.hpp"
#include "tool/tool.hpp"

namespace tool {
namespace {

// Days from 1970-01-01 as Python's datetime.date counts them.
TEST(Periods, DaysSinceTheEpoch) {
  // Fixed pairs come first because the round trip below would not notice an offset shared by both
  // functions. They include days before the epoch, the leap day of 1600, and March 1 of 1900,
  // which had no leap day.
  const struct {
    Date date;
    std::int64_t days;
  } rows[] = {
      {{1970, 1, 1}, 0},        {{1969, 12, 31}, -1},   {{2000, 3, 1}, 11017},
      {{2024, 2, 29}, 19782},   {{1900, 3, 1}, -25508}, {{1, 1, 1}, -719162},
      {{1600, 2, 29}, -135081},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(days_since_epoch(row.date), row.days)
        << row.date.year << "-" << row.date.month << "-" << row.date.day;
    // The reverse direction is compared as text, so a failure shows both dates.
    EXPECT_EQ(iso_text(date_of(row.days)), iso_text(row.date));
  }
  // date_of undoes days_since_epoch on every day of four centuries around the epoch.
  for (std::int64_t days = -73000; days <= 73000; ++days) {
    // The range runs from about 1770 to 2169 and so crosses 1800, 1900 and 2100, which are not
    // leap, and 2000, which is. ASSERT stops at the first bad day instead of reporting thousands.
    ASSERT_EQ(days_since_epoch(date_of(days)), days);
  }
  EXPECT_EQ(iso_text({1967, 10, 9}), "1967-10-09");
  // Each day of a leap century follows the one before it.
  for (Date d{2000, 1, 1}; d.year == 2000;) {
    const std::int64_t today = days_since_epoch(d);
    Date next = d;
    // The month lengths are spelled out here rather than taken from days_in_month, so a mistake
    // there cannot hide itself.
    if (++next.day > (next.month == 2 ? 29
                      : next.month == 4 || next.month == 6 || next.month == 9 || next.month == 11
                          ? 30
                          : 31)) {
      next.day = 1;
      if (++next.month > 12) {
        next.month = 1;
        ++next.year;
      }
    }
    // The loop runs while d is in 2000, so the last pair checked is 2000-12-31 and 2001-01-01, the
    // turn of the year included.
    ASSERT_EQ(days_since_epoch(next), today + 1) << d.month << "-" << d.day;
    d = next;
  }
}

// Just the leap day should ever move: it drops to February 28 in 2025, stays 29 in 2028, and
// October 1 is the same day three years back.
TEST(Periods, ShiftedByWholeYears) {
  const Date leap_day = shifted({2024, 2, 29}, 1);
  EXPECT_EQ(leap_day.year, 2025);
  EXPECT_EQ(leap_day.month, 2);
  EXPECT_EQ(leap_day.day, 28);
  const Date back = shifted({2023, 10, 1}, -3);
  EXPECT_EQ(days_since_epoch(back), days_since_epoch({2020, 10, 1}));
  EXPECT_EQ(shifted({2020, 2, 29}, 4).day, 29);
}

TEST(Periods, ReadFromBesideTheParameters) {
  testutil::TempFolder dir;
  // The parameters file itself is never written, since read_periods takes just the folder from its
  // path.
  const std::string params = dir / "input1.txt";
  EXPECT_EQ(periods_beside(params), dir / "periods.txt");
  // The list starts with one entry, so finding it empty below proves that the call clears what it
  // was given.
  std::vector<Period> periods = {Period{}};
  std::string error;
  // None beside them: no periods, and no error.
  ASSERT_TRUE(read_periods(params, &periods, &error)) << error;
  EXPECT_TRUE(periods.empty());
  // The file mixes line endings, tabs and double blanks, with a comment and a blank line between.
  // A carriage return left on a line would spoil its last field, as "12\r" is not a number of
  // digits.
  testutil::write_file(dir / "periods.txt",
                       "# year\tbegin\tend\trecords\r\n"
                       "2010\t2009-09-28\t2010-09-30\t12\r\n"
                       "\r\n"
                       "2011\t-\t2011-09-29\t3\n"
                       "2012  2011-10-02  2012-09-26  7\n"
                       "2013\t2012-09-27\t-\t2\n");
  ASSERT_TRUE(read_periods(params, &periods, &error)) << error;
  ASSERT_EQ(periods.size(), 2u);  // 2011 and 2013, whose dates are not all known, have none
  EXPECT_EQ(periods[0].year, 2010);
  EXPECT_EQ(days_since_epoch(periods[0].begin), days_since_epoch({2009, 9, 28}));
  EXPECT_EQ(days_since_epoch(periods[0].end), days_since_epoch({2010, 9, 30}));
  EXPECT_EQ(periods[0].records, 12);
  // 2012 straight after 2010 shows that the years must rise but may leave gaps.
  EXPECT_EQ(periods[1].year, 2012);
  EXPECT_EQ(days_since_epoch(periods[1].end), days_since_epoch({2012, 9, 26}));
  EXPECT_EQ(periods[1].records, 7);
}

TEST(Periods, LinesThatDoNotReadAreRefusedWithTheirPlace) {
  const struct {
    const char* line;
    const char* cause;
  } rows[] = {
      {"2010\t2009-09-28\t2010-09-30", "needs four fields (year, begin, end, records), not 3"},
      {"2010.5\t2009-09-28\t2010-09-30\t1", "cannot read a year from \"2010.5\""},
      {"2010\t2009-9-28\t2010-09-30\t1", "cannot read a date yyyy-mm-dd from \"2009-9-28\""},
      {"2010\t2009-09-28\t2010-02-29\t1", "cannot read a date yyyy-mm-dd from \"2010-02-29\""},
      {"2010\t2009-09-28\t2010-09-30\tmany", "cannot read a number of records from \"many\""},
      {"2010\t2010-09-30\t2010-09-30\t1",
       "the balance year ends on 2010-09-30, not after it begins on 2010-09-30"},
      {"-2010\t2009-09-28\t2010-09-30\t1",
       "the year -2010 does not follow 2009: the years must rise"},
      {"99999999999\t2009-09-28\t2010-09-30\t1", "cannot read a year from \"99999999999\""},
      {"2008\t2007-09-28\t2008-09-30\t1",
       "the year 2008 does not follow 2009: the years must rise"},
  };
  for (const auto& row : rows) {
    testutil::TempFolder dir;
    testutil::write_file(dir / "periods.txt", std::string("# year\tbegin\tend\trecords\n"
                                                          "2009\t2008-09-28\t2009-09-30\t3\n") +
                                                  row.line + "\n");
    std::vector<Period> periods;
    std::string error;
    EXPECT_FALSE(read_periods(dir / "input1.txt", &periods, &error)) << row.line;
    // The message is compared whole, so the path, the line number and the quoted field are all
    // fixed by this test.
    EXPECT_EQ(error, dir / "periods.txt" + ":3: " + row.cause);
  }
}

}  // namespace
}  // namespace tool
