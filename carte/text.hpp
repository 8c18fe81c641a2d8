// Private helpers of carte: the number and text helpers it takes from the shared libraries.
#ifndef FILE8B_CARTE_TEXT_HPP_
#define FILE8B_CARTE_TEXT_HPP_

#include <string>
#include <string_view>

#include "plot/plot.hpp"
#include "recio/recio.hpp"

namespace carte {

using recio::shortest;

using plot::fixed;
using plot::xml_escape;

}  // namespace carte

#endif  // FILE8B_CARTE_TEXT_HPP_
