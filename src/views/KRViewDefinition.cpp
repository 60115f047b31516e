#include "views/KRViewDefinition.h"

#include <vector>

#include "frame/KRFormat.h"

namespace kr {
namespace {

// The text being cleaned with, for each character, whether it stands inside
// a text literal or a quoted name, where nothing may change it.
struct MarkedText {
  KRString text;
  std::vector<bool> quoted;

  size_t size() const { return text.size(); }
  bool Plain(size_t i, char16_t c) const { return i < text.size() && !quoted[i] && text[i] == c; }
  void Push(char16_t c, bool inQuote) {
    text.push_back(c);
    quoted.push_back(inQuote);
  }
  // One blank for any run of white space and comments.
  void PushBlank() {
    if (!text.empty() && text.back() == u' ' && !quoted.back()) return;
    Push(u' ', false);
  }
  MarkedText Sub(size_t from, size_t to) const {
    MarkedText part;
    part.text = text.substr(from, to - from);
    part.quoted.assign(quoted.begin() + static_cast<std::ptrdiff_t>(from),
                       quoted.begin() + static_cast<std::ptrdiff_t>(to));
    return part;
  }
};

bool IsBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Comments out (nested block comments as the server reads them; an unclosed
// one takes the rest of the text), line comments out (once line breaks are
// blanks they would swallow the rest of the query), tabs and line breaks as
// blanks, runs of blanks as one. Literals and quoted names are copied whole.
MarkedText Normalise(KRStringView in) {
  MarkedText out;
  out.text.reserve(in.size());
  out.quoted.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    char16_t c = in[i];
    if (c == u'\'' || c == u'[' || c == u'"') {
      const char16_t close = c == u'[' ? u']' : c;
      out.Push(c, true);
      ++i;
      while (i < n) {
        char16_t d = in[i++];
        out.Push(d, true);
        if (d != close) continue;
        if (i < n && in[i] == close) {  // a doubled closing mark stays inside
          out.Push(in[i++], true);
          continue;
        }
        break;
      }
      continue;
    }
    if (c == u'/' && i + 1 < n && in[i + 1] == u'*') {
      int depth = 1;
      i += 2;
      while (i < n && depth > 0) {
        if (in[i] == u'/' && i + 1 < n && in[i + 1] == u'*') {
          ++depth;
          i += 2;
        } else if (in[i] == u'*' && i + 1 < n && in[i + 1] == u'/') {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      }
      out.PushBlank();
      continue;
    }
    if (c == u'-' && i + 1 < n && in[i + 1] == u'-') {
      i += 2;
      while (i < n && in[i] != u'\n' && in[i] != u'\r') ++i;
      out.PushBlank();
      continue;
    }
    if (IsBreak(c)) {
      out.PushBlank();
      ++i;
      continue;
    }
    out.Push(c, false);
    ++i;
  }
  return out;
}

MarkedText TrimBlanks(const MarkedText& t) {
  size_t from = 0;
  size_t to = t.size();
  while (from < to && t.Plain(from, u' ')) ++from;
  while (to > from && t.Plain(to - 1, u' ')) --to;
  return t.Sub(from, to);
}

bool IsNameChar(char16_t c) {
  return !(c == u' ' || c == u'(' || c == u')' || c == u'.' || c == u',' || c == u'[' || c == u'"' || c == u'\'');
}

// A keyword at pos (letter case ignored), standing alone.
bool WordAt(const MarkedText& t, size_t pos, KRStringView word) {
  if (pos + word.size() > t.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (t.quoted[pos + k] || ToUpper(t.text[pos + k]) != word[k]) return false;
  }
  size_t end = pos + word.size();
  return end == t.size() || t.quoted[end] || !IsNameChar(t.text[end]);
}

size_t SkipBlanks(const MarkedText& t, size_t pos) {
  while (pos < t.size() && t.Plain(pos, u' ')) ++pos;
  return pos;
}

// The position after the parenthesis that closes the one at open, or npos.
size_t AfterClosing(const MarkedText& t, size_t open) {
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    if (t.quoted[i]) continue;
    if (t.text[i] == u'(') ++depth;
    if (t.text[i] == u')' && --depth == 0) return i + 1;
  }
  return KRString::npos;
}

// Where the query begins after "CREATE [OR ALTER] VIEW name [(columns)]
// [WITH options] AS", or npos when the text has no such header. The column
// list, when there is one, is [columnsFrom, columnsTo) inside its parentheses.
size_t AfterHeader(const MarkedText& t, size_t* columnsFrom = nullptr, size_t* columnsTo = nullptr) {
  size_t pos = SkipBlanks(t, 0);
  if (!WordAt(t, pos, u"CREATE")) return KRString::npos;
  pos = SkipBlanks(t, pos + 6);
  if (WordAt(t, pos, u"OR")) {
    pos = SkipBlanks(t, pos + 2);
    if (!WordAt(t, pos, u"ALTER")) return KRString::npos;
    pos = SkipBlanks(t, pos + 5);
  }
  if (!WordAt(t, pos, u"VIEW")) return KRString::npos;
  pos = SkipBlanks(t, pos + 4);
  // The name: up to four parts joined by full stops, each quoted or plain.
  for (int part = 0; part < 4; ++part) {
    size_t start = pos;
    if (pos < t.size() && t.quoted[pos]) {
      while (pos < t.size() && t.quoted[pos]) ++pos;
    } else {
      while (pos < t.size() && !t.quoted[pos] && IsNameChar(t.text[pos])) ++pos;
    }
    if (pos == start) return KRString::npos;
    size_t next = SkipBlanks(t, pos);
    if (!t.Plain(next, u'.')) break;
    pos = SkipBlanks(t, next + 1);
  }
  pos = SkipBlanks(t, pos);
  if (t.Plain(pos, u'(')) {  // a list of column names
    const size_t open = pos;
    pos = AfterClosing(t, pos);
    if (pos == KRString::npos) return KRString::npos;
    if (columnsFrom != nullptr) *columnsFrom = open + 1;
    if (columnsTo != nullptr) *columnsTo = pos - 1;
    pos = SkipBlanks(t, pos);
  }
  if (WordAt(t, pos, u"WITH")) {
    pos += 4;
    while (pos < t.size() && !(pos > 0 && !IsNameChar(t.text[pos - 1]) && WordAt(t, pos, u"AS"))) ++pos;
  }
  if (!WordAt(t, pos, u"AS")) return KRString::npos;
  return SkipBlanks(t, pos + 2);
}

// The first " SELECT " outside literals, letter case ignored, or npos.
size_t FindSelect(const MarkedText& t) {
  static constexpr KRStringView kSelect = u" SELECT ";
  for (size_t i = 0; i + kSelect.size() <= t.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < kSelect.size() && match; ++k) {
      match = !t.quoted[i + k] && ToUpper(t.text[i + k]) == kSelect[k];
    }
    if (match) return i;
  }
  return KRString::npos;
}

// Parentheses around the whole query go; one that closes earlier (as in
// "(SELECT a FROM t) UNION (SELECT b FROM u)") belongs to the query and stays.
// Parentheses without a partner at either end go as well.
MarkedText Unwrap(MarkedText t) {
  for (;;) {
    t = TrimBlanks(t);
    if (t.size() >= 2 && t.Plain(0, u'(') && t.Plain(t.size() - 1, u')') && AfterClosing(t, 0) == t.size()) {
      t = t.Sub(1, t.size() - 1);
      continue;
    }
    break;
  }
  long balance = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t.quoted[i]) continue;
    if (t.text[i] == u'(') ++balance;
    if (t.text[i] == u')') --balance;
  }
  while (balance < 0 && t.size() > 0 && t.Plain(t.size() - 1, u')')) {
    t = TrimBlanks(t.Sub(0, t.size() - 1));
    ++balance;
  }
  while (balance > 0 && t.Plain(0, u'(')) {
    t = TrimBlanks(t.Sub(1, t.size()));
    --balance;
  }
  return t;
}

// Statement terminators after the query go: the stored text of a view runs
// to the end of its batch, and a ";" inside "AS ( ... )" is refused.
MarkedText DropTerminators(MarkedText t) {
  t = TrimBlanks(t);
  while (t.size() > 0 && t.Plain(t.size() - 1, u';')) t = TrimBlanks(t.Sub(0, t.size() - 1));
  return t;
}

// Where a keyword ends at end (letter case ignored) and starts a word, or npos.
size_t WordEndingAt(const MarkedText& t, size_t end, KRStringView word) {
  if (end < word.size()) return KRString::npos;
  const size_t start = end - word.size();
  if (start > 0 && !t.quoted[start - 1] && IsNameChar(t.text[start - 1])) return KRString::npos;
  return WordAt(t, start, word) && start + word.size() == end ? start : KRString::npos;
}

// Where a closing "WITH CHECK OPTION" clause of the view starts, or npos.
// Blank runs are single blanks here.
size_t CheckOptionAt(const MarkedText& t) {
  size_t end = t.size();
  for (KRStringView word : {KRStringView(u"OPTION"), KRStringView(u"CHECK"), KRStringView(u"WITH")}) {
    if (word != u"OPTION") {
      if (end == 0 || !t.Plain(end - 1, u' ')) return KRString::npos;
      --end;
    }
    end = WordEndingAt(t, end, word);
    if (end == KRString::npos) return KRString::npos;
  }
  return end;
}

void UpperKeywords(MarkedText& t) {
  static constexpr KRStringView kWords[] = {u" case ", u" when ", u" else ", u" then ", u" end "};
  for (KRStringView word : kWords) {
    for (size_t i = 0; i + word.size() <= t.size(); ++i) {
      bool match = true;
      for (size_t k = 0; k < word.size() && match; ++k) match = !t.quoted[i + k] && t.text[i + k] == word[k];
      if (!match) continue;
      for (size_t k = 1; k + 1 < word.size(); ++k) t.text[i + k] = ToUpper(t.text[i + k]);
    }
  }
}

// A name as written in a column list: plain, or in brackets or double
// quotes with the closing mark doubled inside.
KRString UnquotedName(const MarkedText& item) {
  const KRString& text = item.text;
  if (text.size() >= 2 && item.quoted[0] && (text[0] == u'[' || text[0] == u'"')) {
    const char16_t close = text[0] == u'[' ? u']' : u'"';
    KRString name;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      name.push_back(text[i]);
      if (text[i] == close && text[i + 1] == close) ++i;
    }
    return name;
  }
  return text;
}

}  // namespace

KRStringList ViewColumnList(KRStringView definition) {
  const MarkedText t = TrimBlanks(Normalise(definition));
  size_t from = KRString::npos;
  size_t to = KRString::npos;
  KRStringList names;
  if (AfterHeader(t, &from, &to) == KRString::npos || from == KRString::npos) return names;
  size_t start = from;
  for (size_t i = from; i <= to; ++i) {
    if (i < to && !t.Plain(i, u',')) continue;
    KRString name = UnquotedName(TrimBlanks(t.Sub(start, i)));
    if (!name.empty()) names.push_back(std::move(name));
    start = i + 1;
  }
  return names;
}

KRString ViewColumnListText(const KRStringList& names) {
  KRString text;
  for (const KRString& name : names) text += (text.empty() ? u"" : u", ") + QuoteIdentifier(name);
  return text;
}

KRStringList ParseViewColumnListText(KRStringView text) {
  if (Trim(text).empty()) return {};
  return ViewColumnList(KRString(u"CREATE VIEW v (") + KRString(text) + u") AS SELECT 1");
}

KRString CleanViewDefinition(KRStringView definition) {
  MarkedText t = TrimBlanks(Normalise(definition));
  size_t body = AfterHeader(t);
  if (body == KRString::npos) body = FindSelect(t);
  if (body != KRString::npos) t = t.Sub(body, t.size());
  t = DropTerminators(std::move(t));
  // The clause belongs to the view, not to the query: it stays at the end,
  // outside whatever parentheses wrap the query.
  const size_t option = CheckOptionAt(t);
  const bool blankBefore = option != KRString::npos && option > 0 && t.Plain(option - 1, u' ');
  if (option != KRString::npos) t = t.Sub(0, option);
  const size_t queryLength = t.size();
  t = DropTerminators(Unwrap(DropTerminators(std::move(t))));
  UpperKeywords(t);
  if (option != KRString::npos) {
    // The clause followed ")" or a quoted name directly: it may stay joined
    // to it, and is, when nothing was dropped, so the text never grows.
    const bool joined = t.size() == 0 || (!blankBefore && t.size() == queryLength);
    t.text += joined ? u"WITH CHECK OPTION" : u" WITH CHECK OPTION";
  }
  return std::move(t.text);
}

ViewQuery SplitViewQuery(KRStringView query) {
  MarkedText t = DropTerminators(Normalise(query));
  ViewQuery result;
  const size_t option = CheckOptionAt(t);
  result.checkOption = option != KRString::npos;
  if (result.checkOption) t = DropTerminators(t.Sub(0, option));
  result.select = std::move(t.text);
  return result;
}

KRString ViewBodyOfNamedDefinition(KRStringView definition, KRStringView name) {
  for (const KRString& header : {KRFormat(u"CREATE VIEW [%s] AS (", name), KRFormat(u"CREATE VIEW %s AS (", QuoteIdentifier(name))}) {
    if (definition.size() > header.size() && StartsWith(definition, header) && EndsWith(definition, u")")) {
      return KRString(definition.substr(header.size(), definition.size() - header.size() - 1));
    }
  }
  return CleanViewDefinition(definition);
}

}  // namespace kr
