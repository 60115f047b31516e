/*
 * Holds the names, types, sizes and state shared by all schema objects, and moves them to and from
 * a serializer or another object. Names and types are stored in their own spelling, and the case
 * mode in m_nLowerCase is applied when a getter returns them. Serialize and UnSerialize work on
 * the stored members, while CopyFrom reads through the getters and so takes over text with the
 * case mode applied. The identifier takes no part in either path.
 */
#include "model/KRObjectInfo.h"

#include <uuid/uuid.h>

#include <vector>

#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"
#include "model/KRSectionGuard.h"
#include "model/KRSerializer.h"

namespace kr {

namespace {
// Only the 26 ASCII letters count as capitals here; digits, underscores and accented letters do
// not.
bool IsAsciiUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
char16_t AsciiLower(char16_t c) { return IsAsciiUpper(c) ? static_cast<char16_t>(c - u'A' + u'a') : c; }
bool IsAsciiLower(char16_t c) { return c >= u'a' && c <= u'z'; }
}  // namespace

// Works in place, inserting "_" where a capital follows a non-capital and before the last capital
// of a run. MyName becomes my_name and SQLServer becomes sql_server.
KRString NameWithWordSeparators(KRStringView name) {
  KRString s(name);
  if (s.empty()) return s;
  bool allUpper = true;
  for (char16_t c : s) {
    if (IsAsciiLower(c)) {
      allUpper = false;
      break;
    }
  }
  // A name without ASCII lower-case letters shows no word boundaries by case, so it is only
  // lowered: ORDER_ID becomes order_id.
  if (allUpper) {
    for (char16_t& c : s) c = AsciiLower(c);
    return s;
  }
  // upper[i] tells whether s[i] was an upper-case letter before lowering.
  std::vector<bool> upper(s.size(), false);
  if (IsAsciiUpper(s[0])) {
    s[0] = AsciiLower(s[0]);
    upper[0] = true;
  }
  for (size_t i = 1; i < s.size(); ++i) {
    char16_t c = s[i];
    if (IsAsciiUpper(c)) {
      // A capital opens a word only after a character that was no capital. An underscore already
      // there is not doubled, so My_Name also gives my_name.
      if (!upper[i - 1] && s[i - 1] != u'_') {
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), u'_');
        // The flags get the same insertion as the text, or upper[i] would no longer describe s[i].
        upper.insert(upper.begin() + static_cast<std::ptrdiff_t>(i), false);
        // The insertion moved the current letter one place up; the step keeps i on it.
        ++i;
      }
      s[i] = AsciiLower(c);
      upper[i] = true;
    } else {
      // In SQLServer the "e" at 4 follows the capitals at 0 to 3, so "_" goes in at 3, before the
      // S. In MyName the "a" follows a lone capital that already has "_" before it, and nothing is
      // inserted.
      if (upper[i - 1] && i >= 2 && c != u'_' && s[i - 2] != u'_') {
        // End of a run of capitals: its last letter starts the next word.
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(i - 1), u'_');
        upper.insert(upper.begin() + static_cast<std::ptrdiff_t>(i - 1), false);
        ++i;
      }
      upper[i] = false;
    }
  }
  return s;
}

KRString NewGuidText() {
  uuid_t id;
  uuid_generate(id);
  // The GUID text takes 36 characters and the terminating zero one more.
  char text[37];
  uuid_unparse_upper(id, text);
  return u"{" + FromAscii(text) + u"}";
}

}  // namespace kr

// Each newly built object gets a GUID of its own and starts out selected, with no case mode.
CKRObjectInfo::CKRObjectInfo()
    : m_strID(kr::NewGuidText()),
      m_nLength(-1),
      m_nLengthMapped(-1),
      m_nScale(0),
      m_nScaleMapped(0),
      m_nDataType(static_cast<DataTypes>(0)),
      m_nState(1),
      m_nCorrect(TE_OK),
      m_nDbTypeSrcLast(DB_NONE),
      m_nDbTypeSrcCur(DB_NONE),
      m_nAutoIncrMapped(0),
      m_nUnsignedMapped(0),
      m_nIndexOff(0),
      m_nSelected(1),
      m_nLowerCase(0),
      m_nReserved1(0),
      m_nReserved2(0) {}

CKRObjectInfo::CKRObjectInfo(const CKRObjectInfo& other) = default;

CKRObjectInfo::~CKRObjectInfo() = default;

int CKRObjectInfo::GetSelected() { return m_nSelected; }
void CKRObjectInfo::SetSelected(int selected) { m_nSelected = selected; }
short CKRObjectInfo::GetLowerCase() { return m_nLowerCase; }
void CKRObjectInfo::SetLowerCase(short mode) { m_nLowerCase = mode; }
KRString CKRObjectInfo::GetID() { return m_strID; }
void CKRObjectInfo::SetID(KRString id) { m_strID = std::move(id); }

// Index columns and foreign-key pairs refer to columns by identifier. When a column gets a new
// one, their stored identifiers no longer match until they are set again, as UpdateFieldIDs does
// from the names.
int32_t CKRObjectInfo::NewID() {
  // libuuid cannot fail (it falls back to a time-based GUID), so there is no
  // platform error to hand back.
  m_strID = kr::NewGuidText();
  return 0;
}

// The stored name stays as it was set, so changing the mode later loses nothing. For MyName, mode
// 1 gives MYNAME, mode 2 myname, mode 3 my_name and other values MyName.
KRString CKRObjectInfo::GetName() {
  switch (m_nLowerCase) {
    case 1:
      return kr::ToUpper(m_strName);
    case 2:
      return kr::ToLower(m_strName);
    case 3:
      return kr::NameWithWordSeparators(m_strName);
    default:
      return m_strName;
  }
}

// Names are trimmed here, whereas SetSrcName keeps its text exactly as given.
void CKRObjectInfo::SetName(KRString name) { m_strName = kr::Trim(name); }
KRString CKRObjectInfo::GetSrcName() { return m_strSrcName; }
void CKRObjectInfo::SetSrcName(KRString name) { m_strSrcName = std::move(name); }
DBTypes CKRObjectInfo::GetDBType() { return DB_NONE; }

KRString CKRObjectInfo::ApplyTypeCase(const KRString& text) const {
  if (m_nLowerCase == 1) return kr::ToUpper(text);
  if (m_nLowerCase == 2) return kr::ToLower(text);
  return text;
}

// GetTypeName and GetType read the same member, and both setters write it, so a change through one
// pair shows in the other.
KRString CKRObjectInfo::GetTypeName() { return ApplyTypeCase(m_strType); }
void CKRObjectInfo::SetTypeName(KRString type) { m_strType = kr::Trim(type); }
KRString CKRObjectInfo::GetType() { return ApplyTypeCase(m_strType); }
void CKRObjectInfo::SetType(KRString type) { m_strType = kr::Trim(type); }
KRString CKRObjectInfo::GetTypeMappedString() { return ApplyTypeCase(m_strTypeMappedString); }

// The text is a stored result that the type, length and scale setters here do not refresh, so call
// this after changing them. A type text varchar(20) with collation Latin1_General_CI_AS gives
// "varchar(20), COLLATE Latin1_General_CI_AS".
void CKRObjectInfo::UpdateTypeMappedString() {
  // Only columns have a full SQL type text.
  auto* field = dynamic_cast<CKRFieldInfo*>(this);
  if (field == nullptr) return;
  m_strTypeMappedString = field->GetSQLTypeString();
  KRString collation = field->GetCollation();
  if (!collation.empty()) m_strTypeMappedString += KRFormat(u", COLLATE %s", collation);
}

KRString CKRObjectInfo::GetTypeMapped() { return ApplyTypeCase(m_strTypeMapped); }
void CKRObjectInfo::SetTypeMapped(KRString type) { m_strTypeMapped = kr::Trim(type); }
int32_t CKRObjectInfo::GetLength() { return m_nLength; }
void CKRObjectInfo::SetLength(int32_t length) { m_nLength = length; }
int32_t CKRObjectInfo::GetLengthMapped() { return m_nLengthMapped; }
void CKRObjectInfo::SetLengthMapped(int32_t length) { m_nLengthMapped = length; }
int32_t CKRObjectInfo::GetScale() { return m_nScale; }
void CKRObjectInfo::SetScale(int32_t scale) { m_nScale = scale; }
int32_t CKRObjectInfo::GetScaleMapped() { return m_nScaleMapped; }
void CKRObjectInfo::SetScaleMapped(int32_t scale) { m_nScaleMapped = scale; }
int32_t CKRObjectInfo::GetState() { return m_nState; }
void CKRObjectInfo::SetState(int32_t state) { m_nState = state; }
KRTypeErrors CKRObjectInfo::GetCorrect() { return m_nCorrect; }
void CKRObjectInfo::SetCorrect(KRTypeErrors correct) { m_nCorrect = correct; }
DBTypes CKRObjectInfo::GetDbTypeSrcLast() { return m_nDbTypeSrcLast; }
void CKRObjectInfo::SetDbTypeSrcLast(DBTypes type) { m_nDbTypeSrcLast = type; }
DBTypes CKRObjectInfo::GetDbTypeSrcCur() { return m_nDbTypeSrcCur; }
void CKRObjectInfo::SetDbTypeSrcCur(DBTypes type) { m_nDbTypeSrcCur = type; }
int32_t CKRObjectInfo::GetAutoIncrMapped() { return m_nAutoIncrMapped; }
void CKRObjectInfo::SetAutoIncrMapped(int32_t value) { m_nAutoIncrMapped = value; }
int32_t CKRObjectInfo::GetUnsignedMapped() { return m_nUnsignedMapped; }
void CKRObjectInfo::SetUnsignedMapped(int32_t value) { m_nUnsignedMapped = value; }
int32_t CKRObjectInfo::GetIndexOff() { return m_nIndexOff; }
void CKRObjectInfo::SetIndexOff(int32_t value) { m_nIndexOff = value; }

// Members are written directly rather than through the getters, so the name and types keep their
// stored spelling and the case mode is saved beside them. The keys and sections must match those
// read in UnSerialize.
void CKRObjectInfo::Serialize(CKRSerializer* serializer) {
  serializer->OpenSection(u"Options", 1);
  serializer->WriteInt(u"Selected", m_nSelected);
  serializer->WriteInt(u"LowerCase", static_cast<int32_t>(m_nLowerCase));
  serializer->CloseSection();

  serializer->OpenSection(u"Common", 1);
  serializer->WriteString(u"Name", m_strName, 0);
  serializer->WriteString(u"Type", m_strType, 0);
  serializer->WriteString(u"TypeMapped", m_strTypeMapped, 0);
  serializer->WriteString(u"TypeMappedString", m_strTypeMappedString, 0);
  serializer->WriteString(u"SrcName", m_strSrcName, 0);
  serializer->WriteInt(u"Length", m_nLength);
  serializer->WriteInt(u"LengthMapped", m_nLengthMapped);
  serializer->WriteInt(u"Scale", m_nScale);
  serializer->WriteInt(u"ScaleMapped", m_nScaleMapped);
  serializer->WriteInt(u"DataType", m_nDataType);
  serializer->WriteInt(u"State", m_nState);
  serializer->WriteInt(u"Correct", m_nCorrect);
  serializer->WriteInt(u"DbTypeSrcLast", m_nDbTypeSrcLast);
  serializer->WriteInt(u"DbTypeSrcCur", m_nDbTypeSrcCur);
  serializer->WriteInt(u"AutoIncrMapped", m_nAutoIncrMapped);
  serializer->WriteInt(u"UnsignedMapped", m_nUnsignedMapped);
  serializer->WriteInt(u"IndexOff", m_nIndexOff);
  serializer->CloseSection();
}

// Does not touch the identifier, so the object keeps the one it had before reading.
void CKRObjectInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory* /*factory*/) {
  // Older stores kept the source name among the options.
  KRString oldSrcName;
  {
    // The inner block closes this section before "Common" is opened, so the two are read side by
    // side and not nested.
    kr::OpenedSection section(serializer, u"Options", 0);
    oldSrcName = serializer->ReadString(u"SrcName", KRString(), 0);
    // An entry missing from the store counts as selected.
    m_nSelected = serializer->ReadInt(u"Selected", 1);
    m_nLowerCase = static_cast<int16_t>(serializer->ReadInt(u"LowerCase", 0));
  }

  {
    kr::OpenedSection section(serializer, u"Common", 0);
    m_strName = serializer->ReadString(u"Name", KRString(), 0);
    m_strType = serializer->ReadString(u"Type", KRString(), 0);
    m_strTypeMapped = serializer->ReadString(u"TypeMapped", KRString(), 0);
    m_strTypeMappedString = serializer->ReadString(u"TypeMappedString", KRString(), 0);
    // The value from "Options" serves as the default, so a name under "Common" wins and an older
    // store still yields its name.
    m_strSrcName = serializer->ReadString(u"SrcName", oldSrcName, 0);
    // Lengths and scales fall back to the values the object already has, while the entries after
    // them fall back to zero.
    m_nLength = serializer->ReadInt(u"Length", m_nLength);
    m_nLengthMapped = serializer->ReadInt(u"LengthMapped", m_nLengthMapped);
    m_nScale = serializer->ReadInt(u"Scale", m_nScale);
    m_nScaleMapped = serializer->ReadInt(u"ScaleMapped", m_nScaleMapped);
    m_nDataType = static_cast<DataTypes>(serializer->ReadInt(u"DataType", 0));
    m_nState = serializer->ReadInt(u"State", 0);
    m_nCorrect = static_cast<KRTypeErrors>(serializer->ReadInt(u"Correct", 0));
    m_nDbTypeSrcLast = static_cast<DBTypes>(serializer->ReadInt(u"DbTypeSrcLast", 0));
    m_nDbTypeSrcCur = static_cast<DBTypes>(serializer->ReadInt(u"DbTypeSrcCur", 0));
    m_nAutoIncrMapped = serializer->ReadInt(u"AutoIncrMapped", 0);
    m_nUnsignedMapped = serializer->ReadInt(u"UnsignedMapped", 0);
    m_nIndexOff = serializer->ReadInt(u"IndexOff", 0);
  }
}

// Takes the values through the virtual getters, so overrides in derived classes take effect.
// Identifier and source name stay those of this object, unlike in the copy constructor, which
// copies both. Null or the object itself changes nothing.
void CKRObjectInfo::CopyFrom(CKRObjectInfo* other) {
  if (other == nullptr || other == this) return;
  // The getter applies the other object's case mode: MyName under mode 3 is stored here as
  // my_name. The mode is copied too, and applying it again leaves that text unchanged.
  m_strName = other->GetName();
  m_strType = other->GetType();
  m_strTypeMapped = other->GetTypeMapped();
  m_strTypeMappedString = other->GetTypeMappedString();
  m_nLength = other->GetLength();
  m_nLengthMapped = other->GetLengthMapped();
  m_nScale = other->GetScale();
  m_nScaleMapped = other->GetScaleMapped();
  m_nState = other->GetState();
  m_nCorrect = other->GetCorrect();
  m_nDbTypeSrcLast = other->GetDbTypeSrcLast();
  m_nDbTypeSrcCur = other->GetDbTypeSrcCur();
  // Assigned directly instead of through SetSelected, so copying does not make an index or foreign
  // key call its table's UpdateSelection.
  m_nSelected = other->GetSelected();
  m_nLowerCase = other->GetLowerCase();
  m_nAutoIncrMapped = other->GetAutoIncrMapped();
  m_nUnsignedMapped = other->GetUnsignedMapped();
  m_nIndexOff = other->GetIndexOff();
  m_nDataType = other->m_nDataType;
}

// This and the next are defaults for types that do not override them.
int32_t CKRObjectInfo::GetOrderIndex() { return -1; }
int CKRObjectInfo::GetDependencyFlag() { return 1; }
