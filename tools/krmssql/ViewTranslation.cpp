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

bool Tokenize(const std::string& sql, std::vector<Token>& out, std::string& why) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {  // a comment to the end of the line
      while (i < sql.size() && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '\'') {
      std::string text;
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
      out.push_back({Token::Text, text});
      continue;
    }
    if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::string name;
      for (++i;; ++i) {
        if (i >= sql.size()) return why = "an unterminated name", false;
        if (sql[i] == close) {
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
      out.push_back({Token::Name, name});
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[j])) || sql[j] == '.')) ++j;
      if (j < sql.size() && (std::isalpha(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
        return why = "the number " + sql.substr(i, j - i + 1), false;
      out.push_back({Token::Number, sql.substr(i, j - i)});
      i = j;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
      out.push_back({Token::Word, sql.substr(i, j - i)});
      i = j;
      continue;
    }
    static const char* const two[] = {"||", "==", "<>", "!=", "<=", ">="};
    bool matched = false;
    for (const char* t : two)
      if (sql.compare(i, 2, t) == 0) {
        out.push_back({Token::Symbol, t});
        i += 2;
        matched = true;
        break;
      }
    if (matched) continue;
    if (std::string("=<>+-*/%(),.").find(c) != std::string::npos) {
      out.push_back({Token::Symbol, std::string(1, c)});
      ++i;
      continue;
    }
    if (c == ';' && sql.find_first_not_of(" \t\r\n;", i) == std::string::npos) break;
    return why = std::string("the character ") + c, false;
  }
  return true;
}

std::string Bracket(const std::string& name) {
  std::string out = "[";
  for (char c : name) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "]";
}

}  // namespace

bool TranslateView(const std::string& createView, std::string& select, std::string& why) {
  std::vector<Token> t;
  if (!Tokenize(createView, t, why)) return false;
  // CREATE [TEMP] VIEW [IF NOT EXISTS] name [(columns)] AS select
  size_t at = 0;
  while (at < t.size() && !(t[at].kind == Token::Word && Upper(t[at].text) == "AS")) ++at;
  if (at + 1 >= t.size()) return why = "no SELECT", false;
  for (size_t k = 0; k < at; ++k)
    if (t[k].kind == Token::Symbol && t[k].text == "(") return why = "a list of column names", false;
  std::vector<Token> body(t.begin() + static_cast<long>(at) + 1, t.end());

  static const std::set<std::string> keywords = {"SELECT", "DISTINCT", "ALL",  "FROM",   "WHERE", "AND",  "OR",
                                                 "NOT",    "AS",       "JOIN", "INNER",  "LEFT",  "OUTER", "CROSS",
                                                 "ON",     "GROUP",    "BY",   "HAVING", "IS",    "NULL", "IN",
                                                 "BETWEEN", "LIKE",    "CASE", "WHEN",   "THEN",  "ELSE", "END",
                                                 "EXISTS", "ASC",      "DESC", "UNION"};
  static const std::map<std::string, std::string> functions = {
      {"IFNULL", "ISNULL"}, {"SUBSTR", "SUBSTRING"}, {"LENGTH", "LEN"},   {"UPPER", "UPPER"}, {"LOWER", "LOWER"},
      {"ABS", "ABS"},       {"COUNT", "COUNT"},      {"SUM", "SUM"},      {"MIN", "MIN"},     {"MAX", "MAX"},
      {"AVG", "AVG"},       {"COALESCE", "COALESCE"}, {"NULLIF", "NULLIF"}};

  // LIMIT n at the end becomes TOP (n) after SELECT [DISTINCT].
  std::string top;
  if (body.size() >= 2 && body[body.size() - 2].kind == Token::Word && Upper(body[body.size() - 2].text) == "LIMIT" &&
      body.back().kind == Token::Number && body.back().text.find('.') == std::string::npos) {
    top = body.back().text;
    body.resize(body.size() - 2);
  }
  std::string out;
  int depth = 0;
  // Open parentheses: the function each belongs to (empty for none) and its commas.
  std::vector<std::pair<std::string, int>> open;
  std::string pendingCall;
  for (size_t k = 0; k < body.size(); ++k) {
    const Token& tok = body[k];
    std::string piece;
    const bool call = k + 1 < body.size() && body[k + 1].kind == Token::Symbol && body[k + 1].text == "(";
    switch (tok.kind) {
      case Token::Text:
        piece = "N'";
        for (char c : tok.text) piece += c == '\'' ? std::string("''") : std::string(1, c);
        piece += "'";
        break;
      case Token::Number:
        piece = tok.text;
        break;
      case Token::Name:
        piece = Bracket(tok.text);
        break;
      case Token::Word: {
        const std::string u = Upper(tok.text);
        if (call && !keywords.count(u)) {
          auto f = functions.find(u);
          if (f == functions.end()) return why = "the function " + tok.text, false;
          piece = f->second;
          pendingCall = u;
        } else if (u == "ORDER" && k + 1 < body.size() && Upper(body[k + 1].text) == "BY") {
          // SQL Server keeps ORDER BY in a view only beside TOP.
          if (top.empty()) return why = "ORDER BY without LIMIT", false;
          piece = "ORDER";
        } else if (keywords.count(u)) {
          if (u == "UNION" && !top.empty()) return why = "LIMIT over a UNION", false;
          piece = u;
          if (u == "SELECT" && !top.empty() && k == 0) {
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
          return why = "SQLite's " + u, false;
        } else {
          piece = Bracket(tok.text);  // a table, column or alias name
        }
        break;
      }
      case Token::Symbol:
        piece = tok.text == "||" ? "+" : tok.text == "==" ? "=" : tok.text;
        if (tok.text == "(") {
          ++depth;
          open.emplace_back(pendingCall, 0);
          pendingCall.clear();
        }
        if (tok.text == "," && !open.empty()) ++open.back().second;
        if (tok.text == ")") {
          --depth;
          if (open.empty()) return why = "unbalanced parentheses", false;
          // SQLite's substr(x, start) has no length; SQL Server's needs one.
          if (open.back().first == "SUBSTR" && open.back().second != 2) return why = "substr without a length", false;
          open.pop_back();
        }
        break;
    }
    // A call's parenthesis stands at its function; others are spaced as words.
    const bool callParen = piece == "(" && !open.empty() && !open.back().first.empty();
    const bool tight = piece == "." || piece == ")" || piece == "," || callParen ||
                       (!out.empty() && (out.back() == '.' || out.back() == '('));
    if (!out.empty() && !tight) out += ' ';
    out += piece;
  }
  if (depth != 0) return why = "unbalanced parentheses", false;
  if (out.rfind("SELECT", 0) != 0) return why = "a query that is no plain SELECT", false;
  select = out;
  return true;
}

}  // namespace krtool
