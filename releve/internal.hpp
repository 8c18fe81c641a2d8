// Private helpers of releve shared by its subcommands.
#ifndef FILE8B_RELEVE_INTERNAL_HPP_
#define FILE8B_RELEVE_INTERNAL_HPP_

#include <string>
#include <string_view>

namespace releve::detail {

// Reads the whole file `path` into `text`; false with "PATH: cause" in `error`.
bool read_file(const std::string& path, std::string* text, std::string* error);

// Writes `content` to `path` through a temporary file in the same folder, renamed over `path`
// only once it is complete and closed, so a failure leaves no half-written file and never
// replaces a good one.  Unless `replace`, an existing `path` is refused.  False with
// "PATH: cause" in `error`.
bool write_file(const std::string& path, std::string_view content, bool replace,
                std::string* error);

// `path` resolved against the folder of `beside` when it is relative.
std::string beside(const std::string& beside, const std::string& path);

// "1 record" or "2 records".
std::string count_of(long long n, const char* one, const char* many);

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_INTERNAL_HPP_
