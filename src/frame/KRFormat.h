#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "frame/KRString.h"

namespace kr {

// One argument of KRFormat: a text, a whole number or a floating-point number.
class FormatArg {
 public:
  FormatArg(const KRString& s) : v_(KRStringView(s)) {}
  FormatArg(KRStringView s) : v_(s) {}
  FormatArg(const char16_t* s) : v_(KRStringView(s ? s : u"")) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T i) : v_(static_cast<int64_t>(i)) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
                                             !std::is_same_v<T, char16_t>, int> = 0>
  FormatArg(T u) : v_(static_cast<uint64_t>(u)) {}
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T e) : v_(static_cast<int64_t>(e)) {}
  FormatArg(double d) : v_(d) {}
  FormatArg(bool) = delete;

  const std::variant<KRStringView, int64_t, uint64_t, double>& value() const { return v_; }

 private:
  std::variant<KRStringView, int64_t, uint64_t, double> v_;
};

// Thrown when a template and its arguments do not agree: a programming error.
class FormatError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// printf-style formatting of the library's statement and message templates.
// Supports %s, %d, %i, %ld, %lu, %u, %x / %X with optional 0-fill and width
// (%02x), %f with optional precision (%.2f), and %%. %s takes text only, the
// integer forms whole numbers only, %f numbers; a mismatch, a missing or an
// extra argument throws FormatError.
KRMSSQL_API KRString FormatList(KRStringView format, std::initializer_list<FormatArg> args);

template <typename... Args>
KRString KRFormat(KRStringView format, const Args&... args) {
  return FormatList(format, {FormatArg(args)...});
}

}  // namespace kr

using kr::KRFormat;
