// Private helpers of releve shared by its subcommands.
#ifndef FILE8B_RELEVE_INTERNAL_HPP_
#define FILE8B_RELEVE_INTERNAL_HPP_

#include <string>
#include <string_view>

#include "staging/staging.hpp"

namespace releve::detail {

using staging::read_file;
using staging::write_file;

// `path` resolved against the folder of `beside` when it is relative.
std::string beside(const std::string& beside, const std::string& path);

// "1 record" or "2 records".
std::string count_of(long long n, const char* one, const char* many);

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_INTERNAL_HPP_
