#pragma once

// SQLite views whose SELECT uses only what both dialects share, written as
// SQL Server reads them: names bracketed, texts as N'...', || as +, ifnull
// as ISNULL, substr as SUBSTRING, length as LEN, LIMIT n as TOP (n). Any
// other function, keyword or form is not guessed at: the view is refused
// with the reason.

#include <string>

namespace krtool {

// Translates the SELECT of an SQLite CREATE VIEW text. Returns false with
// why set when the view uses something outside the shared part.
bool TranslateView(const std::string& createView, std::string& select, std::string& why);

}  // namespace krtool
