// Private helpers of carte: number printing and quoting for messages.
#ifndef FILE8B_CARTE_TEXT_HPP_
#define FILE8B_CARTE_TEXT_HPP_

#include <string>
#include <string_view>

namespace carte {

// The shortest text that reads back as `v` ("321700", "0.1", "nan", "-inf").
std::string shortest(double v);

// `v` with `decimals` decimals, as printf's "%.*f" gives it ("-0.00" for a negative zero).
std::string fixed(double v, int decimals);

// `text` between double quotes for a message: printable characters as they are, others as
// \xNN, cut after 40 characters with "..." after it.
std::string quote(std::string_view text);

// `text` with the characters that XML gives a meaning to written as entities.
std::string xml_escape(std::string_view text);

}  // namespace carte

#endif  // FILE8B_CARTE_TEXT_HPP_
