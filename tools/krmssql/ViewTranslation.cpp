/*
 * Rewrites the text of an SQLite CREATE VIEW statement as a SELECT in SQL Server's dialect, or
 * refuses it with a reason. Tokenize splits the text, ViewBody drops everything up to AS,
 * TakeLimit removes a final LIMIT, and ViewWriter turns the remaining tokens into output one at a
 * time. There is no parser behind this: words are accepted, renamed or refused by lists, so a
 * construct is handled by what its tokens look like. The functions that can fail set why and
 * return false, and TranslateView stops at the first such failure.
 */
#include "ViewTranslation.h"

#include "SqliteSource.h"

#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace krtool {

namespace {

struct Token {
  enum Kind { Word, Name, Text, Number, Symbol } kind;
  std::string text;  // Word: upper case; Name: unquoted; Text: unquoted; others as written
};

// A quoted text from its opening quote; i ends after the closing one.
bool ReadText(const std::string& sql, size_t& i, std::string& text, std::string& why) {
  // Starts past the opening quote. A doubled quote stands for one in the text, so 'it''s' gives
  // it's. In the returns here and below, the comma expression sets why first and then yields
  // false.
  for (++i;; ++i) {
    if (i >= sql.size()) return why = "an unterminated text", false;
    if (sql[i] == '\'') {
      if (i + 1 < sql.size() && sql[i + 1] == '\'') {
        text += '\'';
        ++i;
        continue;
      }
      ++i;
      break;
    }
    text += sql[i];
  }
  return true;
}

// A quoted name ("", `` or []) from its opening quote; i ends after the closing one.
bool ReadName(const std::string& sql, size_t& i, std::string& name, std::string& why) {
  // A bracketed name closes with a different character; the other two kinds close with the one
  // that opened them.
  const char close = sql[i] == '[' ? ']' : sql[i];
  for (++i;; ++i) {
    if (i >= sql.size()) return why = "an unterminated name", false;
    if (sql[i] == close) {
      // Doubling works for " and ` but not for brackets, where the first ] ends the name.
      if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
        name += close;
        ++i;
        continue;
      }
      ++i;
      break;
    }
    name += sql[i];
  }
  return true;
}

// An operator or punctuation at i, if there is one.
bool ReadSymbol(const std::string& sql, size_t& i, std::vector<Token>& out) {
  // Pairs are tried before single characters, otherwise "<=" would become two tokens and be
  // written with a blank between them. Near the end of the text compare simply sees a shorter
  // piece, which does not match.
  static const char* const two[] = {"||", "==", "<>", "!=", "<=", ">="};
  for (const char* t : two)
    if (sql.compare(i, 2, t) == 0) {
      out.push_back({Token::Symbol, t});
      i += 2;
      return true;
    }
  if (std::string("=<>+-*/%(),.").find(sql[i]) != std::string::npos) {
    out.push_back({Token::Symbol, std::string(1, sql[i])});
    ++i;
    return true;
  }
  return false;
}

// Comments and blanks leave no token. Text that fits none of the cases ends the work with a
// reason, so nothing is dropped silently.
bool Tokenize(const std::string& sql, std::vector<Token>& out, std::string& why) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // Must come before ReadSymbol, which would read the two dashes as minus signs.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {  // a comment to the end of the line
      while (i < sql.size() && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '\'') {
      std::string text;
      if (!ReadText(sql, i, text, why)) return false;
      out.push_back({Token::Text, text});
      continue;
    }
    if (c == '"' || c == '`' || c == '[') {
      std::string name;
      if (!ReadName(sql, i, name, why)) return false;
      out.push_back({Token::Name, name});
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[j])) || sql[j] == '.')) ++j;
      // Refuses exponents and hexadecimal numbers. The reason shows the number up to the first
      // offending character: 1e5 is reported as "the number 1e".
      if (j < sql.size() && (std::isalpha(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
        return why = "the number " + sql.substr(i, j - i + 1), false;
      out.push_back({Token::Number, sql.substr(i, j - i)});
      i = j;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
      // The word keeps its written case, so names come out as the view spells them; the later
      // steps compare through Upper.
      out.push_back({Token::Word, sql.substr(i, j - i)});
      i = j;
      continue;
    }
    if (ReadSymbol(sql, i, out)) continue;
    // Semicolons may end the statement, but anything other than blanks after them is refused,
    // which keeps a second statement out.
    if (c == ';' && sql.find_first_not_of(" \t\r\n;", i) == std::string::npos) break;
    return why = std::string("the character ") + c, false;
  }
  return true;
}

// A closing bracket inside the name is doubled: a]b becomes [a]]b]. Bracketing also lets a name
// through that SQL Server reserves as a word.
std::string Bracket(const std::string& name) {
  std::string out = "[";
  for (char c : name) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "]";
}

}  // namespace

namespace {

// Words written unchanged apart from upper case. The list also tells Word that IN, AND or EXISTS
// before a parenthesis is no function call. ORDER is left out because it has a condition of its
// own there.
const std::set<std::string>& Keywords() {
  static const std::set<std::string> keywords = {"SELECT", "DISTINCT", "ALL",  "FROM",   "WHERE", "AND",  "OR",
                                                 "NOT",    "AS",       "JOIN", "INNER",  "LEFT",  "OUTER", "CROSS",
                                                 "ON",     "GROUP",    "BY",   "HAVING", "IS",    "NULL", "IN",
                                                 "BETWEEN", "LIKE",    "CASE", "WHEN",   "THEN",  "ELSE", "END",
                                                 "EXISTS", "ASC",      "DESC", "UNION"};
  return keywords;
}

// The functions a view may call, with their SQL Server names. Those with the same name on both
// sides are listed too, because a function that is absent is refused.
const std::map<std::string, std::string>& Functions() {
  static const std::map<std::string, std::string> functions = {
      {"IFNULL", "ISNULL"}, {"SUBSTR", "SUBSTRING"}, {"LENGTH", "LEN"},   {"UPPER", "UPPER"}, {"LOWER", "LOWER"},
      {"ABS", "ABS"},       {"COUNT", "COUNT"},      {"SUM", "SUM"},      {"MIN", "MIN"},     {"MAX", "MAX"},
      {"AVG", "AVG"},       {"COALESCE", "COALESCE"}, {"NULLIF", "NULLIF"}};
  return functions;
}

// CREATE [TEMP] VIEW [IF NOT EXISTS] name [(columns)] AS select: the select.
bool ViewBody(const std::vector<Token>& t, std::vector<Token>& body, std::string& why) {
  size_t at = 0;
  while (at < t.size() && !(t[at].kind == Token::Word && Upper(t[at].text) == "AS")) ++at;
  // Covers both a text without AS and one that ends with it.
  if (at + 1 >= t.size()) return why = "no SELECT", false;
  // Only the part before AS is searched, so parentheses in the select itself do no harm.
  for (size_t k = 0; k < at; ++k)
    if (t[k].kind == Token::Symbol && t[k].text == "(") return why = "a list of column names", false;
  body.assign(t.begin() + static_cast<long>(at) + 1, t.end());
  return true;
}

// LIMIT n at the end becomes TOP (n) after SELECT [DISTINCT]: n, taken off the body.
std::string TakeLimit(std::vector<Token>& body) {
  // Empty when the body does not end in LIMIT and a whole number. "LIMIT 5 OFFSET 2", "LIMIT 2, 5"
  // and a LIMIT inside a subquery stay in the body, where Word then refuses them.
  std::string top;
  if (body.size() >= 2 && body[body.size() - 2].kind == Token::Word && Upper(body[body.size() - 2].text) == "LIMIT" &&
      body.back().kind == Token::Number && body.back().text.find('.') == std::string::npos) {
    top = body.back().text;
    body.resize(body.size() - 2);
  }
  return top;
}

// The select written token by token in SQL Server's words.
struct ViewWriter {
  // A reference, so the token list must outlive the writer.
  const std::vector<Token>& body;
  const std::string top;
  std::string out;
  int depth = 0;
  // Open parentheses: the function each belongs to (empty for none) and its commas.
  std::vector<std::pair<std::string, int>> open;
  // The SQLite name of a function just written, handed from Word to Symbol. It is set only when
  // the next token is "(", which takes it over and clears it.
  std::string pendingCall;

  // Writes one word. k is a reference because SELECT may also consume the DISTINCT after it. The
  // order of the branches matters: a word followed by "(" is judged as a function first, so CAST(
  // is refused as a function and not by the list further down.
  bool Word(size_t& k, bool call, std::string& piece, std::string& why) {
    const Token& tok = body[k];
    const std::string u = Upper(tok.text);
    if (call && !Keywords().count(u)) {
      auto f = Functions().find(u);
      if (f == Functions().end()) return why = "the function " + tok.text, false;
      piece = f->second;
      pendingCall = u;
    } else if (u == "ORDER" && k + 1 < body.size() && Upper(body[k + 1].text) == "BY") {
      // SQL Server keeps ORDER BY in a view only beside TOP.
      if (top.empty()) return why = "ORDER BY without LIMIT", false;
      // BY follows as an ordinary keyword on the next round.
      piece = "ORDER";
    } else if (Keywords().count(u)) {
      // LIMIT applies to the whole union, but TOP would cut only its first SELECT.
      if (u == "UNION" && !top.empty()) return why = "LIMIT over a UNION", false;
      piece = u;
      // Only the first token of the body takes the TOP, so SELECTs in subqueries stay unlimited.
      if (u == "SELECT" && !top.empty() && k == 0) {
        // TOP has to stand after DISTINCT, and the skip keeps DISTINCT from being written twice.
        if (k + 1 < body.size() && Upper(body[k + 1].text) == "DISTINCT") {
          piece = "SELECT DISTINCT TOP (" + top + ")";
          ++k;
        } else {
          piece = "SELECT TOP (" + top + ")";
        }
      }
    } else if (u == "LIMIT" || u == "OFFSET" || u == "GLOB" || u == "REGEXP" || u == "MATCH" || u == "ESCAPE" ||
               u == "COLLATE" || u == "CAST" || u == "WITH" || u == "VALUES" || u == "TRUE" || u == "FALSE" ||
               u.rfind("CURRENT_", 0) == 0 || u == "WINDOW" || u == "OVER" || u == "INTERSECT" || u == "EXCEPT") {
      // These words would otherwise reach the last branch and turn into bracketed names. Another
      // unsupported SQLite word has to be added to this list to be refused.
      return why = "SQLite's " + u, false;
    } else {
      piece = Bracket(tok.text);  // a table, column or alias name
    }
    return true;
  }

  bool Symbol(const Token& tok, std::string& piece, std::string& why) {
    piece = tok.text == "||" ? "+" : tok.text == "==" ? "=" : tok.text;
    if (tok.text == "(") {
      ++depth;
      open.emplace_back(pendingCall, 0);
      pendingCall.clear();
    }
    // A comma counts for the innermost parenthesis, so in substr(a, max(b, c), 2) the one inside
    // max is not charged to substr, which ends with its 2.
    if (tok.text == "," && !open.empty()) ++open.back().second;
    if (tok.text == ")") {
      --depth;
      if (open.empty()) return why = "unbalanced parentheses", false;
      // SQLite's substr(x, start) has no length; SQL Server's needs one.
      if (open.back().first == "SUBSTR" && open.back().second != 2) return why = "substr without a length", false;
      open.pop_back();
    }
    return true;
  }

  bool Piece(size_t& k, std::string& piece, std::string& why) {
    const Token& tok = body[k];
    const bool call = k + 1 < body.size() && body[k + 1].kind == Token::Symbol && body[k + 1].text == "(";
    switch (tok.kind) {
      case Token::Text:
        // The N prefix keeps characters outside the database's code page. Quotes were undoubled
        // when read, so they are doubled again.
        piece = "N'";
        for (char c : tok.text) piece += c == '\'' ? std::string("''") : std::string(1, c);
        piece += "'";
        return true;
      case Token::Number:
        piece = tok.text;
        return true;
      case Token::Name:
        piece = Bracket(tok.text);
        return true;
      case Token::Word:
        return Word(k, call, piece, why);
      case Token::Symbol:
        return Symbol(tok, piece, why);
    }
    return true;
  }

  void Append(const std::string& piece) {
    // A call's parenthesis stands at its function; others are spaced as words.
    const bool callParen = piece == "(" && !open.empty() && !open.back().first.empty();
    // Append runs after Symbol has pushed the parenthesis, so open.back() is the one being
    // written. This gives COUNT(*) without blanks but [a] IN (1, 2) with one before the
    // parenthesis.
    const bool tight = piece == "." || piece == ")" || piece == "," || callParen ||
                       (!out.empty() && (out.back() == '.' || out.back() == '('));
    if (!out.empty() && !tight) out += ' ';
    out += piece;
  }
};

}  // namespace

// For example, CREATE VIEW v AS SELECT a || 'x' FROM t LIMIT 5 gives SELECT TOP (5) [a] + N'x'
// FROM [t]. select is assigned only on success, so a refused view leaves the caller's text as it
// was.
bool TranslateView(const std::string& createView, std::string& select, std::string& why) {
  std::vector<Token> t;
  if (!Tokenize(createView, t, why)) return false;
  std::vector<Token> body;
  if (!ViewBody(t, body, why)) return false;
  const std::string top = TakeLimit(body);
  ViewWriter w{body, top, {}, 0, {}, {}};
  for (size_t k = 0; k < body.size(); ++k) {
    std::string piece;
    if (!w.Piece(k, piece, why)) return false;
    w.Append(piece);
  }
  // A surplus ")" was refused in Symbol, so what is left here is a "(" never closed.
  if (w.depth != 0) return why = "unbalanced parentheses", false;
  // Keywords are written in upper case, so this comparison holds for a select typed in lower case
  // too.
  if (w.out.rfind("SELECT", 0) != 0) return why = "a query that is no plain SELECT", false;
  select = w.out;
  return true;
}

}  // namespace krtool
