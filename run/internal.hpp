// Private pieces shared by the writer and the reader of the result files.
#ifndef FILE8B_RUN_INTERNAL_HPP_
#define FILE8B_RUN_INTERNAL_HPP_

#include <string>

namespace run::detail {

// The position line the writer makes for a cell centred at (x, y) and a mean z of 0: its
// first 22 columns are the centre as every result file prints it.
std::string position_text(float x, float y);

}  // namespace run::detail

#endif  // FILE8B_RUN_INTERNAL_HPP_
