#include "model/KRVariant.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "frame/KRFormat.h"
#include "frame/KRPlatformErrors.h"
#include "frame/KRSQLValue.h"
#include "model/KRCharSets.h"
#include "model/KRSerializer.h"

namespace {

// Every buffer carries zero bytes after its contents, so narrow and wide texts
// alike are terminated: two for the 16-bit zero, and one more so that even a
// wide text of an odd byte count ends in a whole zero unit.
constexpr size_t kTerminator = 3;

unsigned char* AllocTerminated(const void* bytes, size_t length) {
  auto* p = static_cast<unsigned char*>(std::malloc(length + kTerminator));
  if (!p) return nullptr;
  if (length) std::memcpy(p, bytes, length);
  std::memset(p + length, 0, kTerminator);
  return p;
}

// Bytes of a text up to its terminator: UTF-16 code units up to the first zero
// unit, other sets up to the first zero byte; never past `length`.
size_t TextLength(const unsigned char* data, size_t length, CharSets charset) {
  if (!data) return 0;
  if (charset == CS_UNICODE) {
    const size_t units = length / 2;
    size_t i = 0;
    // Four units at a time: a word without a zero unit is skipped whole.
    for (; i + 4 <= units; i += 4) {
      uint64_t w;
      std::memcpy(&w, data + 2 * i, sizeof w);
      if (((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) != 0) break;
    }
    for (; i < units; ++i) {
      if (data[2 * i] == 0 && data[2 * i + 1] == 0) return 2 * i;
    }
    return 2 * units;
  }
  const void* zero = std::memchr(data, 0, length);
  return zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - data) : length;
}


// Length of a buffer this value made itself (terminated, aligned).
size_t TerminatedLength(const unsigned char* text, CharSets charset) {
  if (charset == CS_UNICODE) return 2 * std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(text));
  return std::strlen(reinterpret_cast<const char*>(text));
}

// The stored text as UTF-16 for number parsing (narrow sets hold their digits
// as ASCII).
KRString NumberText(const unsigned char* data, size_t length, CharSets charset) {
  size_t n = TextLength(data, length, charset);
  if (charset == CS_UNICODE) {
    KRString s(n / 2, u'\0');
    if (n) std::memcpy(s.data(), data, n);
    return s;
  }
  return kr::FromAscii(std::string_view(reinterpret_cast<const char*>(data), n));
}

// Leading-number parse at single precision, as LeadingDouble does at double
// precision (reading through a double first could round twice).
float LeadingFloat(KRStringView text) {
  std::string s = kr::ToAscii(kr::TrimLeft(text));
  const char* b = s.data();
  const char* e = b + s.size();
  bool negative = false;
  if (b < e && (*b == '+' || *b == '-')) {
    negative = *b == '-';
    ++b;
  }
  if (b < e && (*b == '+' || *b == '-')) return 0.0f;  // one sign only
  float v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  // Out of single range: the double reading narrowed gives infinity or zero,
  // as narrowing does (from_chars would leave v at 0 for 1e39 too).
  if (r.ec == std::errc::result_out_of_range) return static_cast<float>(kr::LeadingDouble(text));
  if (r.ec != std::errc()) return 0.0f;
  return negative ? -v : v;
}

bool IsTextType(int32_t type) {
  return type == DT_STRING || type == DT_NUMBER || type == DT_BOOLEAN || type == DT_DATETIME;
}

// Whether the stored text is a number ("1,5", "1E2", " 12 "): only such
// texts compare by their value. Texts that are not numbers ("abc", "xyz")
// would all read as 0 and compare equal.
bool IsNumber(const unsigned char* data, size_t length, CharSets charset) {
  return kr::IsNumberText(NumberText(data, length, charset));
}

}  // namespace

CKRVariant::CKRVariant()
    : m_pData(nullptr),
      m_nLength(0),
      m_nCharSet(CS_LATIN1),
      m_pConverted(nullptr),
      m_nConvertedCharSet(CS_LATIN1),
      m_nType(DT_UNDEFINED),
      m_pExtra(nullptr),
      m_nExtraLength(0) {}

CKRVariant::CKRVariant(int /*zero*/) : CKRVariant() {
  if (!SetText("0", DT_NUMBER)) throw kr::MemoryException();
}

CKRVariant::CKRVariant(const CKRVariant& other) : CKRVariant() { *this = other; }

CKRVariant& CKRVariant::operator=(const CKRVariant& other) {
  if (this == &other) return *this;
  unsigned char* data = nullptr;
  unsigned char* extra = nullptr;
  if (other.m_pData) {
    data = AllocTerminated(other.m_pData, other.m_nLength);
    if (!data) throw kr::MemoryException();
  }
  if (other.m_pExtra) {
    extra = AllocTerminated(other.m_pExtra, other.m_nExtraLength);
    if (!extra) {
      std::free(data);
      throw kr::MemoryException();
    }
  }
  Release();
  if (m_pExtra) std::free(m_pExtra);
  m_pData = data;
  m_nLength = other.m_nLength;
  m_nCharSet = other.m_nCharSet;
  m_nType = other.m_nType;
  m_pExtra = extra;
  m_nExtraLength = other.m_pExtra ? other.m_nExtraLength : 0;
  return *this;
}

CKRVariant::CKRVariant(CKRVariant&& other) noexcept : CKRVariant() { *this = std::move(other); }

CKRVariant& CKRVariant::operator=(CKRVariant&& other) noexcept {
  if (this == &other) return *this;
  Release();
  if (m_pExtra) std::free(m_pExtra);
  m_pData = other.m_pData;
  m_nLength = other.m_nLength;
  m_nCharSet = other.m_nCharSet;
  m_pConverted = other.m_pConverted;
  m_nConvertedCharSet = other.m_nConvertedCharSet;
  m_nType = other.m_nType;
  m_pExtra = other.m_pExtra;
  m_nExtraLength = other.m_nExtraLength;
  other.m_pData = nullptr;
  other.m_nLength = 0;
  other.m_nCharSet = CS_LATIN1;
  other.m_pConverted = nullptr;
  other.m_nConvertedCharSet = CS_LATIN1;
  other.m_nType = DT_UNDEFINED;
  other.m_pExtra = nullptr;
  other.m_nExtraLength = 0;
  return *this;
}

CKRVariant::~CKRVariant() {
  Release();
  if (m_pExtra) std::free(m_pExtra);
}

// The buffers are looked at before they are given back: most values hold no
// converted copy, and a value set once per row is released once per row.
void CKRVariant::Release() {
  if (m_pData) std::free(m_pData);
  m_pData = nullptr;
  m_nLength = 0;
  if (m_pConverted) ReleaseConverted();
}

void CKRVariant::ReleaseConverted() const {
  if (m_pConverted) std::free(m_pConverted);
  m_pConverted = nullptr;
}

const unsigned char* CKRVariant::GetData(uint32_t* length) const {
  if (length) *length = m_nLength;
  return m_pData;
}

const unsigned char* CKRVariant::GetExtra(uint32_t* length) const {
  if (length) *length = m_nExtraLength;
  return m_pExtra;
}

const unsigned char* CKRVariant::ConvertTo(CharSets charset) const {
  if (m_pConverted && m_nConvertedCharSet == charset) return m_pConverted;
  size_t n = TextLength(m_pData, m_nLength, m_nCharSet);
  size_t capacity = kr::charsets::ConvertedCapacity(n, m_nCharSet, charset);
  auto* converted = static_cast<unsigned char*>(std::malloc(capacity + kTerminator));
  if (!converted) throw kr::MemoryException();
  size_t written;
  try {
    written = kr::charsets::Convert(m_pData, n, m_nCharSet, charset, converted);
  } catch (const std::bad_alloc&) {
    std::free(converted);
    throw kr::MemoryException();
  }
  std::memset(converted + written, 0, kTerminator);
  // Give back room a worst-case estimate left unused (UTF-8 of mostly ASCII text).
  if (capacity - written > 4096 && capacity - written > written / 4) {
    if (auto* smaller = static_cast<unsigned char*>(std::realloc(converted, written + kTerminator))) {
      converted = smaller;
    }
  }
  ReleaseConverted();
  m_pConverted = converted;
  m_nConvertedCharSet = charset;
  return m_pConverted;
}

const char16_t* CKRVariant::GetText() const {
  if (!m_pData) return nullptr;
  if (m_nCharSet == CS_UNICODE) return reinterpret_cast<const char16_t*>(m_pData);
  return reinterpret_cast<const char16_t*>(ConvertTo(CS_UNICODE));
}

const unsigned char* CKRVariant::GetTextAs(CharSets charset) const {
  if (!m_pData) return nullptr;
  // UTF-8 bytes of a CS_UTF8MB4 value are handed back as they are, except
  // to a caller asking for UTF-16, who would read them as wide characters.
  if (m_nCharSet == CS_UTF8MB4) return charset == CS_UNICODE ? ConvertTo(CS_UNICODE) : m_pData;
  if (charset == CS_UTF8MB4) charset = CS_UTF8;
  if (charset == m_nCharSet) return m_pData;
  return ConvertTo(charset);
}

double CKRVariant::GetDouble() const {
  if (!m_pData) return 0.0;
  // Decimal commas become full stops in the value itself, so its text reads
  // the same way everywhere afterwards.
  bool changed = false;
  size_t n = TextLength(m_pData, m_nLength, m_nCharSet);
  if (m_nCharSet == CS_UNICODE) {
    for (size_t i = 0; i + 1 < n; i += 2) {
      if (m_pData[i] == ',' && m_pData[i + 1] == 0) {
        m_pData[i] = '.';
        changed = true;
      }
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (m_pData[i] == ',') {
        m_pData[i] = '.';
        changed = true;
      }
    }
  }
  if (changed) ReleaseConverted();
  return kr::LeadingDouble(NumberText(m_pData, m_nLength, m_nCharSet));
}

float CKRVariant::GetFloat() const {
  if (!m_pData) return 0.0f;
  return LeadingFloat(NumberText(m_pData, m_nLength, m_nCharSet));
}

int CKRVariant::Store(const void* bytes, uint32_t length, DataTypes type, CharSets charset) {
  // Copy before releasing: the bytes may be this value's own data or
  // converted copy (v.SetText(v.GetText(), ...)).
  unsigned char* copy = bytes ? AllocTerminated(bytes, length) : nullptr;
  Release();
  m_nType = type;
  m_nCharSet = charset;
  if (!bytes) return 1;
  if (!copy) return 0;
  m_pData = copy;
  m_nLength = length;
  return 1;
}

int CKRVariant::SetText(const char16_t* text, DataTypes type) {
  if (!text) return Store(nullptr, 0, type, CS_UNICODE);
  size_t n = std::char_traits<char16_t>::length(text);
  return Store(text, static_cast<uint32_t>(n * 2), type, CS_UNICODE);
}

int CKRVariant::SetText(const char* text, DataTypes type) {
  if (!text) return Store(nullptr, 0, type, CS_ASCII);
  return Store(text, static_cast<uint32_t>(std::strlen(text)), type, CS_ASCII);
}

int CKRVariant::SetData(const unsigned char* data, uint32_t length, DataTypes type) {
  return Store(data, length, type, CS_ASCII);
}

int CKRVariant::SetExtra(const unsigned char* data, uint32_t length) {
  unsigned char* extra = nullptr;
  if (data) {
    extra = AllocTerminated(data, length);
    if (!extra) return 0;
  }
  if (m_pExtra) std::free(m_pExtra);
  m_pExtra = extra;
  m_nExtraLength = data ? length : 0;
  return 1;
}

void CKRVariant::SetCharSet(CharSets charset) {
  // A converted copy made from the bytes read in the old set would be stale.
  if (charset != m_nCharSet) ReleaseConverted();
  m_nCharSet = charset;
}

int CKRVariant::SetDouble(double value) {
  // Shortest text that reads back as the same number ("%f" would turn 1e-10
  // into 0.000000).
  return SetText(kr::DoubleToShortest(value).c_str(), DT_NUMBER);
}

int CKRVariant::SetFloat(float value) { return SetText(kr::FloatToShortest(value).c_str(), DT_NUMBER); }

int CKRVariant::SetInt(int value, DataTypes type) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, value);
  *r.ptr = '\0';
  return SetText(buf, type);
}

int CKRVariant::SetDateTime(const KRDateTime& value) {
  std::string text;
  if (value.status == KRDateTime::invalid) {
    text = "Invalid DateTime";
  } else if (value.status == KRDateTime::valid) {
    text = kr::ToAscii(KRFormat(u"%04d-%02d-%02d %02d:%02d:%02d", value.year, value.month, value.day, value.hour,
                                value.minute, value.second));
  }
  return SetText(text.c_str(), DT_DATETIME);
}

bool CKRVariant::operator==(const CKRVariant& other) const {
  if (IsNull()) return other.IsNull();
  if (other.IsNull() || m_nType != other.m_nType) return false;

  if (m_nType == DT_NUMBER && IsNumber(m_pData, m_nLength, m_nCharSet) &&
      IsNumber(other.m_pData, other.m_nLength, other.m_nCharSet)) {
    return GetDouble() == other.GetDouble();
  }

  const unsigned char* theirs;
  size_t theirLength;
  if (IsTextType(m_nType)) {
    theirs = other.GetTextAs(m_nCharSet);
    // The other's own bytes keep their own length (a text may hold a zero);
    // a converted copy ends at its terminator.
    theirLength = theirs == other.m_pData ? other.m_nLength : TerminatedLength(theirs, m_nCharSet);
  } else {
    theirs = other.m_pData;
    theirLength = other.m_nLength;
  }
  if (theirLength != m_nLength) return false;
  if (m_nLength && std::memcmp(m_pData, theirs, m_nLength) != 0) return false;
  if (m_nExtraLength != other.m_nExtraLength) return false;
  return m_nExtraLength == 0 || std::memcmp(m_pExtra, other.m_pExtra, m_nExtraLength) == 0;
}

void CKRVariant::Serialize(CKRSerializer* serializer) {
  serializer->WriteInt(u"IsNULL", IsNull() ? 1 : 0);
  serializer->WriteInt(u"Type", m_nType);
  if (!IsNull()) serializer->WriteString(u"Value", GetText(), 0);
}

void CKRVariant::UnSerialize(CKRSerializer* serializer) {
  int32_t isNull = serializer->ReadInt(u"IsNULL", 0);
  int32_t type = serializer->ReadInt(u"Type", -1);
  if (type == 0) {
    Store(nullptr, 0, DT_UNDEFINED, CS_ASCII);
  } else if (isNull) {
    Store(nullptr, 0, static_cast<DataTypes>(type), CS_ASCII);
  } else {
    KRString text = serializer->ReadString(u"Value", KRString(), 0);
    if (!SetText(text.c_str(), static_cast<DataTypes>(type))) throw kr::MemoryException();
  }
}

namespace kr {

KRString VariantText(const CKRVariant* value) {
  const char16_t* text = value != nullptr ? value->GetText() : nullptr;
  return text != nullptr ? KRString(text) : KRString();
}

}  // namespace kr
