#pragma once

// Whether a piece of T-SQL is lexically closed: literals ('..', N'..') and
// bracketed names ([..]) end, parentheses balance, and no statement separator
// or comment stands outside them, so the piece cannot reach beyond the
// clause it is written into.
#include "frame/KRString.h"

inline bool IsClosedSqlPiece(KRStringView s) {
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\'' || c == u'[' || c == u'"') {
      char16_t close = c == u'[' ? u']' : c;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return false;
        if (s[j] == close) {
          if (j + 1 < s.size() && s[j + 1] == close) {
            ++j;
            continue;
          }
          break;
        }
      }
      i = j;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (--depth < 0) return false;
    } else if (c == u';') {
      return false;
    } else if ((c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') || (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*')) {
      return false;
    }
  }
  return depth == 0;
}
