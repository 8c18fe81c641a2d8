// tool: the text helpers, the help layout and the command line of a program.
#include "tool/tool.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testutil/testutil.hpp"

namespace tool {
namespace {

// Whitespace goes from both ends, CR and LF included, while whitespace inside stays: "a \t b"
// comes back whole. A text of nothing but whitespace gives the empty string.
TEST(Text, Trim) {
  const struct {
    const char* text;
    const char* trimmed;
  } rows[] = {
      {"", ""},         {" \t\r\n", ""}, {"a", "a"},     {"  a b  ", "a b"},
      {"\ta\r\n", "a"}, {"a\r", "a"},    {"\na\n", "a"}, {"a \t b", "a \t b"},
  };
  for (const auto& row : rows) EXPECT_EQ(trim(row.text), row.trimmed) << row.text;
}

// A line end closes a line instead of separating two, so "a\n" is one line and only an empty text
// has none. An empty line still counts: "a\r\n\r\n" gives "a" and "". The CR is dropped only as
// part of CR LF.
TEST(Text, SplitLines) {
  const struct {
    const char* text;
    std::vector<std::string_view> lines;
  } rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\rb\n", {"a\rb"}},      // a CR alone is no line end
      {"a\nb\r", {"a", "b\r"}},  // nor is a CR that ends the text
  };
  for (const auto& row : rows) EXPECT_EQ(split_lines(row.text), row.lines) << row.text;
}

TEST(Text, CountOf) {
  EXPECT_EQ(count_of(0, "cell", "cells"), "0 cells");
  EXPECT_EQ(count_of(1, "cell", "cells"), "1 cell");
  EXPECT_EQ(count_of(2, "cell", "cells"), "2 cells");
  // The singular is for exactly 1, so -1 takes the plural just as 0 does.
  EXPECT_EQ(count_of(-1, "year", "years"), "-1 years");
  // With a single noun, the plural is passed and the singular is made by dropping its final "s".
  // "mean z" has none to drop and stays as it is.
  EXPECT_EQ(count_of(1, "records"), "1 record");
  EXPECT_EQ(count_of(3, "records"), "3 records");
  EXPECT_EQ(count_of(1, "mean z"), "1 mean z");
}

// A program of a few options, called as it would be from main.
struct Demo {
  // The streams must stay declared before program: members are initialised in the order of
  // declaration, and program is constructed with both.
  std::ostringstream out, err;
  Program program{"demo", "What demo does.", "What follows the options.", out, err};
  // The options write into these members during parse, so they must live as long as program. An
  // option that is not given leaves its member alone, so n stays 1.
  std::string file, dir;
  int n = 1;
  CLI::App* sub = nullptr;
  Demo() {
    program.app()
        .add_option("--file", file,
                    "a description long enough to be wrapped at the width of a terminal, beside "
                    "the column of the names")
        ->type_name("FILE");
    program.app().add_option("--n", n, "a count")->check(at_least(1));
    sub = program.add_subcommand("sub", "a subcommand", "What follows its options.");
    program.add_out_file(sub, &dir, "where it goes");
  }
  // Returns the exit code when the run ends in parsing, as after help or a usage error, and
  // nullopt when the caller should go on.
  std::optional<int> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "demo");
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so the program name has to be inserted before
    // this loop: a later insert could move the strings and leave argv dangling.
    for (std::string& a : args) argv.push_back(a.data());
    return program.parse(static_cast<int>(argv.size()), argv.data());
  }
};

TEST(Program, HelpLayout) {
  Demo d;
  EXPECT_EQ(d.parse({"--help"}), kSuccess);
  // Descriptions start after 26 characters, and wrapped lines are indented to the same column. The
  // first line of --file ends at 78, and the next word, "of", would take it to 81.
  EXPECT_EQ(d.out.str(),
            "What demo does.\n"
            "\n"
            "Usage: demo [OPTIONS] [SUBCOMMAND]\n"
            "\n"
            "Options:\n"
            "  -h,--help               this help\n"
            "  --version               the version of demo\n"
            "  -q,--quiet              say nothing but errors on standard error\n"
            "  --file FILE             a description long enough to be wrapped at the width\n"
            "                          of a terminal, beside the column of the names\n"
            "  --n INT                 a count\n"
            "\n"
            "Subcommands:\n"
            "  sub                     a subcommand\n"
            "\n"
            "What follows the options.\n");
  EXPECT_EQ(d.err.str(), "");
  // A second Demo starts with empty streams. The subcommand's help has its own options and footer,
  // with --quiet but without --version or the program's --file and --n.
  Demo s;
  EXPECT_EQ(s.parse({"sub", "--help"}), kSuccess);
  EXPECT_EQ(s.out.str(),
            "a subcommand\n"
            "\n"
            "Usage: demo sub [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  -h,--help               this help\n"
            "  -q,--quiet              say nothing but errors on standard error\n"
            "  -o,--out FILE           where it goes\n"
            "  --no-clobber            keep an existing FILE: refuse instead of replacing it\n"
            "\n"
            "What follows its options.\n");
}

// Each usage error in one line, CLI11's words and the way to the help of what was asked.
TEST(Program, UsageErrorsInOneLine) {
  // The prefix is "demo" even for an error inside sub; only the hint at the end names the
  // subcommand.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } rows[] = {
      {{"--frob"}, "demo: The following argument was not expected: --frob (see demo --help)\n"},
      {{"--file", ""}, "demo: --file: needs a value that is not empty (see demo --help)\n"},
      {{"--n", "0"}, "demo: --n: 0 is below 1, the least it takes (see demo --help)\n"},
      {{"--n", "x"}, "demo: --n: x is not a number (see demo --help)\n"},
      {{"sub", "--out"}, "demo: --out: 1 required FILE missing (see demo sub --help)\n"},
      {{"sub", "extra"},
       "demo: The following argument was not expected: extra (see demo sub --help)\n"},
  };
  for (const auto& row : rows) {
    // A new Demo for each row keeps the text of one error out of the next comparison.
    Demo d;
    EXPECT_EQ(d.parse(row.args), kFailure) << row.err;
    EXPECT_EQ(d.err.str(), row.err);
    EXPECT_EQ(d.out.str(), "");
  }
}

TEST(Program, VersionQuietAndPolicy) {
  Demo v;
  EXPECT_EQ(v.parse({"--version"}), kSuccess);
  EXPECT_EQ(v.out.str(), std::string("demo ") + version() + "\n");
  // The check above has version() on both sides and would pass with any text, so this one ties it
  // to the macro.
  EXPECT_EQ(std::string(version()), FILE8B_VERSION_OF_PROJECT);

  Demo q;
  // -q is given after sub, yet it sets the quiet state of the whole program.
  EXPECT_EQ(q.parse({"sub", "-q", "-o", "x", "--no-clobber"}), std::nullopt);
  EXPECT_TRUE(q.program.quiet());
  // Quiet drops what goes to report() and notes(), but out() and the message of fail() still get
  // through.
  q.program.report() << "not shown";
  q.program.notes() << "not shown";
  q.program.out() << "shown";
  EXPECT_EQ(q.program.fail("a failure"), kFailure);
  EXPECT_EQ(q.out.str(), "shown");
  EXPECT_EQ(q.err.str(), "demo: a failure\n");
  EXPECT_TRUE(q.program.policy().keep_existing);
  EXPECT_EQ(q.program.policy().program, "demo");
  EXPECT_EQ(q.program.policy().refusal, "exists already, and --no-clobber keeps it");

  Demo loud;
  EXPECT_EQ(loud.parse({"sub"}), std::nullopt);
  // Without -q the two differ by stream: report() goes to standard output and notes() to standard
  // error.
  loud.program.report() << "report ";
  loud.program.notes() << "note";
  EXPECT_EQ(loud.out.str(), "report ");
  EXPECT_EQ(loud.err.str(), "note");
  EXPECT_FALSE(loud.program.policy().keep_existing);
}

// "-" is standard output for a single file, checked through to the flush.
TEST(Program, MinusIsStandardOutput) {
  Demo d;
  ASSERT_EQ(d.parse({}), std::nullopt);
  std::string error;
  EXPECT_TRUE(d.program.write_output("-", "records\n", &error)) << error;
  EXPECT_EQ(d.out.str(), "records\n");
  // With badbit set every later write to the stream fails, which stands in for a broken output.
  // The message then says "standard output" where the caller passed "-".
  d.out.setstate(std::ios::badbit);
  EXPECT_FALSE(d.program.write_output("-", "more\n", &error));
  EXPECT_EQ(error, "standard output: cannot write it: the stream failed");
}

}  // namespace
}  // namespace tool
