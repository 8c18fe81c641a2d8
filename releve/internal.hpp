// Private helpers of releve shared by its subcommands.
#ifndef FILE8B_RELEVE_INTERNAL_HPP_
#define FILE8B_RELEVE_INTERNAL_HPP_

#include <string>

#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace releve::detail {

using staging::read_file;
using tool::count_of;

// `path` resolved against the folder of `beside` when it is relative.
std::string beside(const std::string& beside, const std::string& path);

// What the import writes beside a point file P besides P.crs (tool::crs_sidecar): P.findings,
// what it found, and P.periods, the dates of each balance year; `grid` carries P.periods beside
// input1.txt as kPeriodsFile.
inline constexpr char kFindingsEnding[] = ".findings";
inline constexpr char kPeriodsEnding[] = ".periods";
inline constexpr char kPeriodsFile[] = "periods.txt";

// Whether `path` is a file of no bytes, as file8b leaves an input1.txt it does not find.
bool empty_file(const std::string& path);

// The cause given for a parameters file `path` that is empty: "PATH: empty, ...".
std::string empty_params(const std::string& path);

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_INTERNAL_HPP_
