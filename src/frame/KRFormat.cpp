/*
 * Expands printf-style templates into UTF-16 text. One pass copies plain characters and, for each
 * conversion, reads flags, width, precision and length, takes the next argument, renders it into a
 * temporary piece, pads that piece and appends it. Arguments are matched strictly by position and
 * by the alternative their FormatArg holds, so no value is reinterpreted as another kind. Any
 * disagreement throws FormatError, which FormatResString turns into an empty text.
 */
#include "frame/KRFormat.h"

#include <cstdio>

namespace kr {

namespace {

// Widens through unsigned char so that a byte above 0x7F is not sign-extended into a wrong UTF-16
// unit.
void AppendAscii(KRString& out, const char* s, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
}

}  // namespace

KRString FormatList(KRStringView fmt, std::initializer_list<FormatArg> args) {
  KRString out;
  // Sixteen characters per argument is only a starting estimate; the string still grows when a
  // piece is longer.
  out.reserve(fmt.size() + 16 * args.size());
  auto next = args.begin();
  // Hands out the arguments strictly in order and checks the end first, so a template with too
  // many conversions throws instead of reading past the list.
  auto take = [&]() -> const FormatArg& {
    if (next == args.end()) throw FormatError("KRFormat: too few arguments for the template");
    return *next++;
  };
  for (size_t i = 0; i < fmt.size(); ++i) {
    char16_t c = fmt[i];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (++i >= fmt.size()) throw FormatError("KRFormat: template ends with '%'");
    if (fmt[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    // Flags, width, precision, length.
    bool zero = false, left = false;
    // Zeros are consumed here as flags, before the width is read: "%02x" sets zero and leaves
    // width 2, so the value 10 becomes "0a".
    while (i < fmt.size() && (fmt[i] == u'0' || fmt[i] == u'-')) {
      if (fmt[i] == u'0') zero = true; else left = true;
      ++i;
    }
    // Templates may come from a resource file: widths and precisions are
    // capped so a long digit run can neither overflow nor pad without end.
    constexpr int kMaxWidth = 1024;
    // The cap is checked after every digit, so value is at most 1024 before the next
    // multiplication and cannot exceed 10249 inside it.
    auto number = [&](int& value) {
      while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
        value = value * 10 + (fmt[i++] - u'0');
        if (value > kMaxWidth) throw FormatError("KRFormat: width or precision too large");
      }
    };
    int width = 0;
    number(width);
    // -1 means no precision was given. A bare "." gives 0 instead, which cuts %s to nothing and
    // prints %f without decimals.
    int precision = -1;
    if (i < fmt.size() && fmt[i] == u'.') {
      ++i;
      precision = 0;
      number(precision);
    }
    while (i < fmt.size() && (fmt[i] == u'l' || fmt[i] == u'h')) ++i;
    if (i >= fmt.size()) throw FormatError("KRFormat: incomplete conversion");
    char16_t conv = fmt[i];
    // The argument is taken before the conversion letter is examined, so an unknown letter also
    // uses one up.
    const auto& v = take().value();
    KRString piece;
    switch (conv) {
      case u's': {
        if (!std::holds_alternative<KRStringView>(v)) throw FormatError("KRFormat: %s needs a text");
        piece = KRString(std::get<KRStringView>(v));
        if (precision >= 0 && piece.size() > static_cast<size_t>(precision)) piece.resize(precision);
        // Texts are padded with spaces even when the 0 flag is present.
        zero = false;
        break;
      }
      case u'd': case u'i': case u'u': case u'x': case u'X': {
        // A 64-bit value needs at most 20 characters in decimal, so 48 is ample. Signed arguments
        // were widened to int64_t by FormatArg, so an int of -1 prints as sixteen f digits under
        // %x.
        char buf[48];
        int n;
        if (std::holds_alternative<int64_t>(v)) {
          int64_t x = std::get<int64_t>(v);
          if (conv == u'd' || conv == u'i') n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(x));
          else if (conv == u'u') n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(x));
          else n = std::snprintf(buf, sizeof buf, conv == u'x' ? "%llx" : "%llX", static_cast<unsigned long long>(x));
        } else if (std::holds_alternative<uint64_t>(v)) {
          uint64_t x = std::get<uint64_t>(v);
          if (conv == u'd' || conv == u'i' || conv == u'u') n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(x));
          else n = std::snprintf(buf, sizeof buf, conv == u'x' ? "%llx" : "%llX", static_cast<unsigned long long>(x));
        } else {
          throw FormatError("KRFormat: integer conversion needs a whole number");
        }
        AppendAscii(piece, buf, n);
        break;
      }
      case u'f': case u'g': case u'e': {
        double d;
        if (std::holds_alternative<double>(v)) d = std::get<double>(v);
        else throw FormatError("KRFormat: %f needs a number");
        // Builds "%.*f", "%.*g" or "%.*e"; the star takes the precision from the argument list,
        // with 6 as the default.
        char spec[8] = {'%', '.', '*', static_cast<char>(conv), 0};
        char buf[512];
        int n = std::snprintf(buf, sizeof buf, spec, precision < 0 ? 6 : precision, d);
        // snprintf returns the length it wanted to write, so a result of 512 or more means the
        // digits were cut off. A precision of 600 ends here although the parser accepts it.
        if (n < 0 || n >= static_cast<int>(sizeof buf)) throw FormatError("KRFormat: number too long");
        // A host may have switched LC_NUMERIC; statement text always wants a full stop.
        for (int k = 0; k < n; ++k) if (buf[k] == ',') buf[k] = '.';
        AppendAscii(piece, buf, n);
        break;
      }
      default:
        throw FormatError("KRFormat: unsupported conversion");
    }
    if (static_cast<int>(piece.size()) < width) {
      size_t pad = width - piece.size();
      if (left) piece.append(pad, u' ');
      else if (zero) {
        // Zeros go behind a minus sign: -5 under "%04d" becomes "-005", not "00-5". The left flag
        // is tested first and wins over 0.
        size_t at = (!piece.empty() && piece[0] == u'-') ? 1 : 0;
        piece.insert(at, pad, u'0');
      } else piece.insert(0, pad, u' ');
    }
    out.append(piece);
  }
  if (next != args.end()) throw FormatError("KRFormat: too many arguments for the template");
  return out;
}

}  // namespace kr
