/*
 * Rewrites a date or date-time text into a form whose reading does not depend on the session's
 * date order. One position runs left to right through the trimmed text, and the two helpers
 * advance it only when they match. Input that does not fit the accepted pattern comes back exactly
 * as passed in, untrimmed, so the caller gets no separate sign of failure.
 */
#include "frame/KRDateLiteral.h"

#include <cstdio>

namespace kr {
namespace {

// Up to max digits at pos, at least min; the value, or -1.
int Digits(KRStringView text, size_t& pos, size_t min, size_t max) {
  size_t n = 0;
  int value = 0;
  while (pos + n < text.size() && n < max && text[pos + n] >= u'0' && text[pos + n] <= u'9') {
    value = value * 10 + (text[pos + n] - u'0');
    ++n;
  }
  // Too few digits leave pos where it was. Digits beyond max stay unread for the caller's next
  // check to reject: "2024-01-123" yields day 12 and stops at the 3.
  if (n < min) return -1;
  pos += n;
  return value;
}

bool Take(KRStringView text, size_t& pos, char16_t c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

KRString NeutralDateText(KRStringView raw) {
  const KRString text = Trim(raw);
  const KRStringView t(text);
  size_t pos = 0;
  const int year = Digits(t, pos, 4, 4);
  if (year < 0 || !Take(t, pos, u'-')) return KRString(raw);
  const int month = Digits(t, pos, 1, 2);
  if (month < 1 || month > 12 || !Take(t, pos, u'-')) return KRString(raw);
  const int day = Digits(t, pos, 1, 2);
  if (day < 1 || day > 31) return KRString(raw);
  char buf[64];
  if (pos == t.size()) {
    // yyyy-mm-dd is read by DATEFORMAT for DATETIME; yyyymmdd never is.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
    return FromAscii(buf);
  }
  if (!Take(t, pos, u' ') && !Take(t, pos, u'T')) return KRString(raw);
  const int hour = Digits(t, pos, 1, 2);
  if (hour < 0 || hour > 23 || !Take(t, pos, u':')) return KRString(raw);
  const int minute = Digits(t, pos, 2, 2);
  if (minute < 0 || minute > 59) return KRString(raw);
  int second = 0;
  KRString fraction;
  if (Take(t, pos, u':')) {
    second = Digits(t, pos, 2, 2);
    if (second < 0 || second > 59) return KRString(raw);
    if (Take(t, pos, u'.')) {
      const size_t start = pos;
      // Nine digits at most keep the value within a 32-bit int.
      if (Digits(t, pos, 1, 9) < 0) return KRString(raw);
      // Copied as text, since the number would drop leading zeros: ".050" would turn into 50.
      fraction = u"." + KRString(t.substr(start, pos - start));
    }
  }
  // An offset: Z, or +hh:mm / -hh:mm, after the time or one blank.
  KRString offset;
  size_t at = pos;
  Take(t, at, u' ');
  if (at < t.size()) {
    if (t[at] == u'Z' && at + 1 == t.size()) {
      offset = u"Z";
    } else if (t[at] == u'+' || t[at] == u'-') {
      const char16_t sign = t[at++];
      const int oh = Digits(t, at, 2, 2);
      if (oh < 0 || oh > 14 || !Take(t, at, u':')) return KRString(raw);
      const int om = Digits(t, at, 2, 2);
      if (om < 0 || om > 59 || at != t.size()) return KRString(raw);
      std::snprintf(buf, sizeof buf, "%c%02d:%02d", static_cast<char>(sign), oh, om);
      offset = FromAscii(buf);
    } else {
      return KRString(raw);
    }
  } else if (pos != t.size()) {
    return KRString(raw);
  }
  // Pads short parts and fills in missing seconds: "2024-3-5 7:08" gives "2024-03-05T07:08:00".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return FromAscii(buf) + fraction + offset;
}

}  // namespace kr
