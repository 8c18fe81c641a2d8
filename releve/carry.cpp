// The files releve grid writes: the point file's CRS file and periods file carried beside
// input1.txt, then input1.txt.
#include <filesystem>
#include <string>
#include <system_error>

#include "releve/grid_parts.hpp"
#include "releve/internal.hpp"
#include "releve/releve.hpp"
#include "tool/tool.hpp"

namespace releve::detail {
namespace {

namespace fs = std::filesystem;

// Decides which companion files travel with a generated grid input, then writes the set. carry
// fills a Carry with source and target paths, the bytes read and a line for the summary, and puts
// nothing on disk; write_grid later takes that filled Carry and does the writing, so carry has to
// succeed first. An output named "-" means standard output, where the companions are described but
// not written. Failures come back as false with a message in error.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Whether `a` and `b` name one file, there or not.
bool same_place(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  // weakly_canonical resolves the part of a path that exists and normalises the rest, so a target
  // still to be created can be compared too. If pts.txt and a directory data exist,
  // data/../pts.txt and pts.txt come out equal.
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// The point file's CRS file: read, held against the grid, and said in the summary.
bool carry_crs(bool to_file, const Box& box, Carried* c, std::string* error) {
  tool::Crs crs;
  bool found = false;
  if (!tool::read_crs_file(c->from, &crs, &found, error)) return false;
  c->there = found;
  if (found) {
    // A source CRS that does not hold the grid's box fails the call; the same fault in a leftover
    // target file, further down, goes into the summary alone.
    if (!tool::crs_holds(crs, box.x0, box.y0, box.x1, box.y1, error)) return false;
    if (!read_file(c->from, &c->content, error)) return false;
    c->line = "  crs         " + crs.name + ", from " + c->from +
              (to_file ? ", written to " + c->to
                       : "; no " + std::string(tool::kCrsFile) +
                             " written, input1.txt going to standard output");
    return true;
  }
  const std::string none = "  crs         none beside the point file (no " + c->from + ")";
  if (!to_file || !exists(c->to)) {
    c->line = none + ": carte and bilan take one with --crs";
    return true;
  }
  // Faults of the leftover target go into why, not error, and the call still succeeds: with there
  // false, write_grid does not touch that file.
  std::string why;
  if (!tool::read_crs_file(c->to, &crs, &found, &why)) {
    c->line = none + "; " + c->to + ", left as it is, does not read: " + why;
  } else if (!tool::crs_holds(crs, box.x0, box.y0, box.x1, box.y1, &why)) {
    c->line = none + "; " + c->to + ", left as it is, says " + crs.name +
              ", which does not hold the grid: " + why;
  } else {
    c->line = none + "; " + c->to + ", left as it is, says " + crs.name;
  }
  return true;
}

// The point file's periods file, and what the summary says of it.
bool carry_periods(bool to_file, Carried* c, std::string* error) {
  c->there = exists(c->from);
  if (c->there) {
    if (!read_file(c->from, &c->content, error)) return false;
    c->line = "  periods     balance years from " + c->from +
              (to_file ? ", written to " + c->to
                       : "; no " + std::string(kPeriodsFile) +
                             " written, input1.txt going to standard output");
    return true;
  }
  c->line = "  periods     none beside the point file (no " + c->from + ")" +
            (to_file && exists(c->to) ? "; " + c->to + ", left as it is, gives them"
                                      : ": carte and bilan take calendar years");
  return true;
}

}  // namespace

bool carry(const GridOptions& o, const std::string& points, const run::Params& p,
           const run::Sweep& s, Carry* carry, std::string* error) {
  const bool to_file = o.out != "-";
  carry->crs.from = tool::crs_sidecar(points);
  carry->crs.to = beside(o.out, tool::kCrsFile);
  carry->periods.from = points + kPeriodsEnding;
  carry->periods.to = beside(o.out, kPeriodsFile);
  if (to_file) {
    // Tested before either companion is read, and against all three targets, since a write to one
    // of them could destroy the point file itself.
    for (const std::string& written : {o.out, carry->crs.to, carry->periods.to}) {
      if (same_place(points, written)) {
        *error = "--points " + o.points + ": the point file would be overwritten by " + written +
                 ", which releve grid writes beside input1.txt; give it another name";
        return false;
      }
    }
  }
  return carry_crs(to_file, box_of(p, s), &carry->crs, error) &&
         carry_periods(to_file, &carry->periods, error);
}

bool write_grid(const GridOptions& o, const std::string& text, const Carry& carry,
                tool::Program& program, std::string* error) {
  if (o.out == "-") return program.write_output(o.out, text, error);
  const staging::Policy policy = program.policy();
  // A carried file that is there already with the same bytes is left as it is.
  auto written = [](const Carried& c) {
    std::string bytes, ignored;
    // True means no write is due: there was no source, or the target already holds the same bytes,
    // as when source and target are one file. A target that cannot be read counts as different.
    return !c.there || (exists(c.to) && read_file(c.to, &bytes, &ignored) && bytes == c.content);
  };
  // The three targets are tested before the first write, so a refusal here leaves none of them
  // changed.
  if (policy.keep_existing) {
    for (const Carried* c : {&carry.crs, &carry.periods}) {
      if (!written(*c) && exists(c->to)) {
        *error = c->to + ": " + policy.refusal;
        return false;
      }
    }
    if (exists(o.out) && !empty_file(o.out)) {
      *error = o.out + ": " + policy.refusal;
      return false;
    }
  }
  for (const Carried* c : {&carry.crs, &carry.periods}) {
    // Companions go before the grid text; if one of them fails, the text is not written.
    if (!written(*c) && !staging::write_file(c->to, c->content, policy, error)) return false;
  }
  staging::Policy main = policy;
  // Repeats for the write itself the exception made in the check above: an empty output file may
  // be replaced even under keep_existing.
  main.keep_existing = policy.keep_existing && !empty_file(o.out);
  return staging::write_file(o.out, text, main, error);
}

}  // namespace releve::detail
