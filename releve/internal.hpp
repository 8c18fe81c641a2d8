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

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_INTERNAL_HPP_
