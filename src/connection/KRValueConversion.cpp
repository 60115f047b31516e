/*
 * Converts a server value into the library's value type in two steps. ValueToVariant first chooses
 * by the value's type tag what to store and under which data type, collecting it in a Built; a
 * second switch then passes that to SetData with its length in bytes. Numbers and dates are turned
 * into text by the small helpers here. A text conversion that fails raises ComError from the first
 * step, a refused SetData raises MemoryException from the second.
 */
#include "connection/KRValueConversion.h"

#include <charconv>
#include <string>

#include "frame/KRFormat.h"
#include "frame/KRPlatformErrors.h"

namespace kr {

namespace {

using namespace kr::ado;

// The longest results, -9223372036854775808 and 18446744073709551615, have 20 characters, so 24
// are enough and to_chars cannot fail. It writes no terminator, hence the explicit end.
template <typename T>
std::string Decimal(T value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// A currency amount (scaled by 10 000) with six decimals, as "%f" writes it,
// but exact: money must not pass through a double, which loses the last
// digits of large amounts.
std::string Currency(int64_t scaled) {
  bool negative = scaled < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart and negating it
  // signed would overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  uint64_t fraction = magnitude % 10000;
  std::string out;
  if (negative) out.push_back('-');
  out += Decimal(magnitude / 10000);
  out.push_back('.');
  // Writes the four fraction digits one by one to keep leading zeros: 50 gives fraction 50, digits
  // 0050 and the text "0.005000"; -12345 gives "-1.234500".
  for (uint64_t unit = 1000; unit > 0; unit /= 10) out.push_back(static_cast<char>('0' + fraction / unit % 10));
  out += "00";
  return out;
}

std::string DateText(double date) {
  DateParts p;
  // A date that cannot be split into parts does not raise; the caller gets this text, still typed
  // DT_DATETIME.
  if (!DateToParts(date, p)) return "Invalid DateTime";
  return ToAscii(KRFormat(u"%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second));
}

// The kind tells which text member counts. A Built left at its defaults means NULL, and for Bytes
// the data stays in the source value instead of being copied here.
struct Built {
  enum Kind { None, Narrow, Wide, Bytes } kind = None;
  std::string narrow;
  KRString wide;
  DataTypes type = DT_BINARY;
};

Built Narrow(std::string text, DataTypes type) { return Built{Built::Narrow, std::move(text), {}, type}; }
Built Wide(KRString text, DataTypes type) { return Built{Built::Wide, {}, std::move(text), type}; }

}  // namespace

CKRVariant ValueToVariant(kr::ado::Variant value) {
  Built b;
  switch (value.vt()) {
    case VT_I1: b = Narrow(Decimal(static_cast<int8_t>(value.AsInt64())), DT_NUMBER); break;
    case VT_I2: b = Narrow(Decimal(static_cast<int16_t>(value.AsInt64())), DT_NUMBER); break;
    case VT_I4:
    case VT_INT: b = Narrow(Decimal(static_cast<int32_t>(value.AsInt64())), DT_NUMBER); break;
    case VT_I8: b = Narrow(Decimal(value.AsInt64()), DT_NUMBER); break;
    case VT_UI1: b = Narrow(Decimal(static_cast<uint8_t>(value.AsUInt64())), DT_NUMBER); break;
    case VT_UI2: b = Narrow(Decimal(static_cast<uint16_t>(value.AsUInt64())), DT_NUMBER); break;
    case VT_UI4:
    case VT_UINT: b = Narrow(Decimal(static_cast<uint32_t>(value.AsUInt64())), DT_NUMBER); break;
    case VT_UI8: b = Narrow(Decimal(value.AsUInt64()), DT_NUMBER); break;
    // Shortest texts with a full stop that read back as the same number.
    case VT_R4: b = Wide(FromAscii(FloatToShortest(value.AsFloat())), DT_NUMBER); break;
    case VT_R8: b = Wide(FromAscii(DoubleToShortest(value.AsDouble())), DT_NUMBER); break;
    case VT_CY: b = Narrow(Currency(value.CyScaled()), DT_NUMBER); break;
    case VT_DATE: b = Narrow(DateText(value.DateValue()), DT_DATETIME); break;
    case VT_BSTR:
      value.ChangeTypeToText();
      b = Wide(value.Text(), DT_STRING);
      break;
    case VT_ERROR: return CKRVariant(0);
    // Booleans are typed as strings, not as numbers.
    case VT_BOOL: b = Narrow(value.BoolValue() ? "1" : "0", DT_STRING); break;
    case VT_DECIMAL:
      value.ChangeTypeToText();
      b = Wide(value.Text(), DT_NUMBER);
      break;
    case VT_ARRAY:
    case VT_ARRAY | VT_UI1: b.kind = Built::Bytes; break;
    default: break;  // VT_EMPTY, VT_NULL and every type without a rule: NULL
  }

  CKRVariant result;
  int ok = 1;
  switch (b.kind) {
    case Built::None: ok = result.SetData(nullptr, 0, DT_BINARY); break;
    case Built::Narrow:
      ok = result.SetData(reinterpret_cast<const unsigned char*>(b.narrow.data()),
                          static_cast<uint32_t>(b.narrow.size()), b.type);
      break;
    case Built::Wide:
      // SetData wants bytes and each UTF-16 unit takes two: "12.5" has 4 units and is stored with
      // length 8. The character set is marked afterwards so readers do not take the bytes for
      // narrow text.
      ok = result.SetData(reinterpret_cast<const unsigned char*>(b.wide.data()),
                          static_cast<uint32_t>(b.wide.size() * 2), b.type);
      result.SetCharSet(CS_UNICODE);
      break;
    case Built::Bytes: {
      const auto& bytes = value.Bytes();
      // An empty array is a value of length 0, not NULL.
      static const unsigned char kNone = 0;
      ok = result.SetData(bytes.empty() ? &kNone : bytes.data(), static_cast<uint32_t>(bytes.size()), DT_BINARY);
      break;
    }
  }
  if (!ok) throw kr::MemoryException();
  return result;
}

}  // namespace kr
