/*
 * Converts text between UTF-8, ASCII and UTF-16 and supplies the case folding, searching, number
 * parsing and SQL quoting built on it. The two raw codecs write into a caller's buffer without
 * checking its size and return the count written; FromUtf8 and ToUtf8 wrap them by allocating the
 * worst case and shrinking to that count. Caseless comparison and search fold one UTF-16 unit at a
 * time, so folding never changes a length. Strict number parsers accept the whole trimmed text or
 * nothing, while the Leading forms read a prefix and fall back to zero.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/KRString.h"

namespace kr {

namespace {

// Eight bytes, or four UTF-16 units, at once: runs of ASCII are the common case.
uint64_t Load64(const void* p) {
  uint64_t v;
  // Copying through memcpy lets p have any alignment; a cast to a uint64_t pointer would not.
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// out needs room for s.size() units: no byte yields more than one unit on average, as a four-byte
// sequence gives two and a replacement uses up at least one byte. No terminator is written.
size_t DecodeUtf8(std::string_view s, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  size_t k = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      // The mask tests the top bit of eight bytes together, and the bound on i keeps the load
      // inside the text.
      while (i + 8 <= n && (Load64(p + i) & 0x8080808080808080ull) == 0) {
        for (int b = 0; b < 8; ++b) out[k + b] = p[i + b];
        i += 8;
        k += 8;
      }
      while (i < n && p[i] < 0x80) out[k++] = p[i++];
      continue;
    }
    // Well-formed two- and three-byte sequences directly; the rest below.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      out[k++] = static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if (c >= 0xE0 && c <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      char32_t cp3 = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      // Overlong forms such as E0 80 80 and encoded surrogates such as ED A0 80 fail here and fall
      // through to the general path, which replaces them.
      if (cp3 >= 0x800 && (cp3 < 0xD800 || cp3 > 0xDFFF)) {
        out[k++] = static_cast<char16_t>(cp3);
        i += 3;
        continue;
      }
    }
    int need;
    char32_t cp;
    char32_t min;
    // min is the smallest code point that needs this many bytes, so a smaller result is overlong.
    // C0, C1 and F5 upwards cannot start a sequence and are replaced one byte at a time.
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
    else { out[k++] = 0xFFFD; ++i; continue; }
    // j ends at the first byte not accepted. For E2 82 41 it stops at 2, so E2 82 becomes one
    // U+FFFD and 41 is then read as "A".
    size_t j = 1;
    for (; j <= static_cast<size_t>(need); ++j) {
      if (i + j >= n || (p[i + j] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    if (j <= static_cast<size_t>(need) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // One replacement for the bytes read so far; the byte that broke the
      // sequence starts afresh.
      out[k++] = 0xFFFD;
      i += std::max<size_t>(1, j);
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
      cp -= 0x10000;
      out[k++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[k++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[k++] = static_cast<char16_t>(cp);
    }
    i += need + 1;
  }
  return k;
}

// out needs room for three bytes per unit: a single unit takes at most three, and a surrogate pair
// takes four for its two units.
size_t EncodeUtf8(KRStringView s, char* out) {
  const size_t n = s.size();
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    // A zero result means that bits 7 to 15 of all four units are clear, so each narrows to one
    // byte.
    while (i + 4 <= n && (Load64(s.data() + i) & 0xFF80FF80FF80FF80ull) == 0) {
      for (int b = 0; b < 4; ++b) out[k + b] = static_cast<char>(s[i + b]);
      i += 4;
      k += 4;
    }
    // The run above may end exactly at the end of the text, where s[i] must not be read.
    if (i >= n) break;
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i passes the low
      // half, which would otherwise be encoded again as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // lone surrogate
    }
    if (cp < 0x80) {
      out[k++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      out[k++] = static_cast<char>(0xC0 | (cp >> 6));
      out[k++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[k++] = static_cast<char>(0xE0 | (cp >> 12));
      out[k++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[k++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out[k++] = static_cast<char>(0xF0 | (cp >> 18));
      out[k++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[k++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[k++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return k;
}

KRString FromUtf8(std::string_view s) {
  KRString out(s.size(), u'\0');
  out.resize(DecodeUtf8(s, out.data()));
  return out;
}

std::string ToUtf8(KRStringView s) {
  std::string out(s.size() * 3, '\0');
  out.resize(EncodeUtf8(s, out.data()));
  return out;
}

KRString FromAscii(std::string_view text) {
  KRString out(text.size(), u'\0');
  // Going through unsigned char keeps a byte such as E9 at U+00E9 where a signed char would extend
  // to FFE9.
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

// One character comes out per UTF-16 unit, so positions are kept and a surrogate pair becomes two
// question marks.
std::string ToAscii(KRStringView text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

// Covers the space and U+0009 to U+000D only; a no-break space is not trimmed.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

KRString TrimLeft(KRStringView t) {
  size_t b = 0;
  while (b < t.size() && IsSpace(t[b])) ++b;
  return KRString(t.substr(b));
}

KRString TrimRight(KRStringView t) {
  size_t e = t.size();
  while (e > 0 && IsSpace(t[e - 1])) --e;
  return KRString(t.substr(0, e));
}

KRString Trim(KRStringView t) {
  // The second loop stops at b, so a text of spaces alone ends with e equal to b and gives an
  // empty result.
  size_t b = 0, e = t.size();
  while (b < e && IsSpace(t[b])) ++b;
  while (e > b && IsSpace(t[e - 1])) --e;
  return KRString(t.substr(b, e - b));
}

char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // F7 is the division sign, which has no case although it lies among the letters.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  // The excluded code points have no partner beside them, so the parity rule would turn them into
  // unrelated letters.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs: even/odd, except 0x139..0x148 and 0x179..0x17E where odd/even.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // For example 0x142 becomes 0x141 here, while 0x101 becomes 0x100 by the line below.
    if (oddUpper) return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // Final sigma 0x3C2 stays as it is, since 0x3A2, 32 below it, is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

char16_t ToLower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  // Must come before the pair rule, which would take the even 0x178 to 0x179.
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

namespace {

// Whether every character of the text is ASCII (one pass without a branch
// per character).
bool AllAscii(const KRString& text) {
  // The OR keeps every bit set in any unit, so it stays below 0x80 exactly when all units do. An
  // empty text counts as ASCII.
  char16_t any = 0;
  for (char16_t c : text) any |= c;
  return any < 0x80;
}

}  // namespace

// ASCII letters are changed in line, without a call per character (the
// statement texts and type names passed here are mostly ASCII); a text of
// ASCII alone in a loop the compiler can widen.
KRString ToUpper(KRStringView t) {
  KRString out(t);
  if (AllAscii(out)) {
    for (auto& c : out) c = static_cast<char16_t>(c - (c >= u'a' && c <= u'z' ? 32 : 0));
    return out;
  }
  for (auto& c : out) {
    if (c < 0x80) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
    else c = ToUpper(c);
  }
  return out;
}

KRString ToLower(KRStringView t) {
  KRString out(t);
  if (AllAscii(out)) {
    for (auto& c : out) c = static_cast<char16_t>(c + (c >= u'A' && c <= u'Z' ? 32 : 0));
    return out;
  }
  for (auto& c : out) {
    if (c < 0x80) c = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    else c = ToLower(c);
  }
  return out;
}

// Orders by the folded unit values, not by a language's collation. When one text is a prefix of
// the other the shorter comes first, so "AB" against "abc" gives -1.
int CompareNoCase(KRStringView a, KRStringView b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = ToLower(a[i]), y = ToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Unequal lengths can be refused at once because folding maps one unit to one unit.
bool EqualsNoCase(KRStringView a, KRStringView b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

size_t Find(KRStringView text, KRStringView needle, size_t from) { return text.find(needle, from); }

size_t FindNoCase(KRStringView text, KRStringView needle, size_t from) {
  // An empty needle matches at from itself, the end of the text included, as the standard find
  // does.
  if (needle.empty()) return from <= text.size() ? from : KRString::npos;
  if (needle.size() > text.size()) return KRString::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && ToLower(text[i + k]) == ToLower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return KRString::npos;
}

bool Contains(KRStringView text, KRStringView needle) { return text.find(needle) != KRStringView::npos; }
bool StartsWith(KRStringView text, KRStringView prefix) { return text.substr(0, prefix.size()) == prefix; }
bool EndsWith(KRStringView text, KRStringView suffix) {
  // The length test must come first: with a longer suffix the subtraction would wrap and substr
  // would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

size_t ReplaceAll(KRString& text, KRStringView from, KRStringView to) {
  // An empty pattern matches everywhere without moving pos on, so the loop would not end.
  if (from.empty()) return 0;
  size_t count = 0;
  KRString out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == KRString::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    // The search goes on in the original text, so inserted text is never matched again; replacing
    // "]" with "]]" therefore ends.
    pos = hit + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, pos, KRString::npos);
  text.swap(out);
  return count;
}

KRString Replaced(KRStringView text, KRStringView from, KRStringView to) {
  KRString s(text);
  ReplaceAll(s, from, to);
  return s;
}

// Gives one part more than there are separators: "a,,b" gives three with an empty one in the
// middle, and an empty text gives one empty part.
KRStringList Split(KRStringView text, char16_t sep) {
  KRStringList out;
  size_t start = 0;
  // i runs one past the last character so that the final part is added by the same branch.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

KRString Join(const KRStringList& parts, KRStringView sep) {
  KRString out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

namespace {
// Narrow copy of an ASCII number text; nullopt if a character is not ASCII.
std::optional<std::string> NarrowNumber(KRStringView t) {
  std::string s;
  s.reserve(t.size());
  for (char16_t c : t) {
    if (c >= 0x80) return std::nullopt;
    s.push_back(static_cast<char>(c));
  }
  return s;
}
}  // namespace

std::optional<int64_t> ParseInt(KRStringView text) {
  auto s = NarrowNumber(Trim(text));
  if (!s || s->empty()) return std::nullopt;
  const char* b = s->data();
  const char* e = b + s->size();
  // from_chars does not accept a leading plus, so it is stepped over here. A "+" alone leaves an
  // empty range, which is refused below.
  if (*b == '+') ++b;
  int64_t v = 0;
  auto r = std::from_chars(b, e, v);
  // The error code catches missing digits and overflow; the end pointer catches trailing
  // characters, as in "42x".
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

std::optional<double> ParseDouble(KRStringView text) {
  auto s = NarrowNumber(Trim(text));
  if (!s || s->empty()) return std::nullopt;
  const char* b = s->data();
  const char* e = b + s->size();
  if (*b == '+') ++b;
  double v = 0;
  // Reads fixed and exponent forms whatever the locale, and also "inf" and "nan". A value out of
  // range gives nullopt, unlike in LeadingDouble.
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

int64_t LeadingInt(KRStringView text) {
  std::string s = ToAscii(text);
  // strtoll skips leading white space, stops at the first character that is no digit, gives 0 when
  // there is none and clamps to the int64_t limits: "12abc" gives 12.
  return std::strtoll(s.c_str(), nullptr, 10);
}

double LeadingDouble(KRStringView text) {
  // strtod is locale dependent; parse the longest prefix with from_chars instead.
  KRString t = TrimLeft(text);
  std::string s = ToAscii(t);
  const char* b = s.data();
  const char* e = b + s.size();
  bool neg = false;
  if (b < e && (*b == '+' || *b == '-')) { neg = *b == '-'; ++b; }
  // One sign only: from_chars would take a second "-" itself ("--5" is no number).
  if (b < e && (*b == '+' || *b == '-')) return 0.0;
  double v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone here; as wcstod does, a number too large
    // becomes infinity and one too small zero (the wider type decides which).
    long double wide = 0;
    if (std::from_chars(b, e, wide, std::chars_format::general).ec == std::errc()) {
      v = static_cast<double>(wide);
    } else {
      // On a range error r.ptr still marks the end of the number, so an "e" in the text after it
      // is not considered. Where the wider type fails too, "1e-5000" gives zero and "1e5000"
      // infinity.
      const char* x = std::find_if(b, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
      v = x + 1 < r.ptr && x[1] == '-' ? 0.0 : HUGE_VAL;
    }
  } else if (r.ec != std::errc()) {
    return 0.0;
  }
  // The sign was taken off before parsing, so it is put back here for infinity and zero as well.
  return neg ? -v : v;
}

KRString ToText(int64_t value) {
  // The longest value, the int64_t minimum, takes 20 characters. to_chars writes no terminator, so
  // the length comes from r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return FromAscii(std::string_view(buf, r.ptr - buf));
}

KRString ToTextU(uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return FromAscii(std::string_view(buf, r.ptr - buf));
}

// Gives the fewest digits that read back as the same double, whatever the locale. The special
// values are handled first because to_chars would spell them "nan" and "inf".
std::string DoubleToShortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr - buf);
}

std::string FloatToShortest(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  // The float overload matters: widened to double, 0.1f would print as 0.10000000149011612 instead
  // of 0.1.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr - buf);
}

// Only the closing bracket needs doubling, since it alone would end the name: a]b becomes [a]]b].
KRString QuoteIdentifier(KRStringView name) {
  KRString out;
  out.reserve(name.size() + 2);
  out.push_back(u'[');
  for (char16_t c : name) {
    out.push_back(c);
    if (c == u']') out.push_back(u']');
  }
  out.push_back(u']');
  return out;
}

// Doubles the closing brackets but adds no outer ones, for a name placed between brackets already
// written.
KRString EscapeIdentifier(KRStringView name) { return Replaced(name, u"]", u"]]"); }

KRString SchemaOrDbo(KRStringView schema) { return schema.empty() ? KRString(u"dbo") : KRString(schema); }

// The parts are quoted separately, so a dot within a name stays part of it: an empty schema and
// a.b give [dbo].[a.b].
KRString QualifiedName(KRStringView schema, KRStringView name) {
  return QuoteIdentifier(SchemaOrDbo(schema)) + u"." + QuoteIdentifier(name);
}

KRString EscapeLiteral(KRStringView text) {
  // Copied in runs between apostrophes rather than a character at a time.
  KRString out;
  size_t quote = text.find(u'\'');
  if (quote == KRStringView::npos) return KRString(text);
  out.reserve(text.size() + 8);
  size_t from = 0;
  while (quote != KRStringView::npos) {
    // Each run includes its apostrophe and the next line adds the second: "it's" is copied as
    // "it'", then "'", then "s".
    out.append(text.substr(from, quote + 1 - from));
    out.push_back(u'\'');
    from = quote + 1;
    quote = text.find(u'\'', from);
  }
  // After a final apostrophe from equals the text's size, for which substr gives an empty view.
  out.append(text.substr(from));
  return out;
}

// The result carries no N prefix.
KRString QuoteLiteral(KRStringView text) { return u"'" + EscapeLiteral(text) + u"'"; }

}  // namespace kr
