#pragma once

#include <string>
#include <string_view>

namespace krtool {

// A text as SQL Server's usual case-insensitive collation compares it: full
// Unicode case folding ("STRASSE" and "straße" fold alike, as do "Äpfel" and
// "äpfel"), canonically equivalent forms made one, trailing blanks dropped.
// Two texts with the same folded form are one key on the server.
std::string FoldedKeyText(std::string_view utf8);

}  // namespace krtool
