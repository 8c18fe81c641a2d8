// Private helpers of carte: number printing and text for SVG.
#ifndef FILE8B_CARTE_TEXT_HPP_
#define FILE8B_CARTE_TEXT_HPP_

#include <string>
#include <string_view>

#include "recio/recio.hpp"

namespace carte {

using recio::shortest;

// `v` with `decimals` decimals, as printf's "%.*f" gives it ("-0.00" for a negative zero).
std::string fixed(double v, int decimals);

// `text` with the characters that XML gives a meaning to written as entities.
std::string xml_escape(std::string_view text);

}  // namespace carte

#endif  // FILE8B_CARTE_TEXT_HPP_
