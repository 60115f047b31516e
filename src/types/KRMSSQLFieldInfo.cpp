/*
 * Describes one SQL Server column and turns it into the text a table statement needs. The type
 * name drives the rest: the column's kind is worked out from it on demand, and the kind decides
 * how length, precision and default are read. A default is normalised once when set and kept as a
 * value plus two flags, literal or expression, which later decide how it is quoted. Type must
 * therefore be set before length, and both before the default, the order the conversion from
 * another system's column follows. The validity check builds the same type text as the statements
 * do, so it notices digits that would be lost.
 */
#include "types/KRMSSQLFieldInfo.h"

#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRSQLValue.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "types/KRMSSQLTypeRules.h"

namespace {
// For these kinds the length callers see is m_nPrecision, not m_nSQLLength; GetSQLLength and
// SetSQLLength must agree on this test.
bool IsNumberOrTime(DataTypes type) { return type == DT_NUMBER || type == DT_DATETIME; }
}  // namespace

// DT_UNDEFINED means "not classified yet", and an identity start and step of 0 mean "not set",
// which is written as IDENTITY(1,1).
CKRMSSQLFieldInfo::CKRMSSQLFieldInfo()
    : m_nSQLLength(0),
      m_nSQLScale(0),
      m_nPrecision(0),
      m_nAutoIncrement(0),
      m_nIdentityStart(0),
      m_nIdentityStep(0),
      m_nNullable(1),
      m_nLongText(0),
      m_nSQLDataType(DT_UNDEFINED),
      m_bDefaultLiteral(false),
      m_bDefaultExpression(false) {}

// The column has no SQL type yet when this returns; the caller sets it. The extra text is only
// stored and does not switch on the identity flag.
CKRMSSQLFieldInfo::CKRMSSQLFieldInfo(KRString name, KRString /*type*/, KRString extra, KRString defaultText,
                                     int nullable)
    : CKRMSSQLFieldInfo() {
  SetName(name);
  SetSrcName(name);
  m_strSQLTypeExtra = kr::ToUpper(extra);
  m_nNullable = nullable;
  SetDefault(defaultText, KRString());
  // Must come last: the text is built from the nullability and default set above.
  m_strSrcTypeString = GetSQLTypeString();
}

// The copy belongs to no table, so until it is attached GetCorrect skips its table checks and the
// type text is built without a server version.
CKRMSSQLFieldInfo::CKRMSSQLFieldInfo(const CKRMSSQLFieldInfo& other) : CKRFieldInfo(other) {
  m_pTableInfo = nullptr;
  CopyColumnFields(other);
}

// A field added to the base description must be added to this list too, or assignment silently
// keeps the old value.
CKRMSSQLFieldInfo& CKRMSSQLFieldInfo::operator=(const CKRMSSQLFieldInfo& other) {
  if (this == &other) return *this;
  // The description base has no assignment of its own: its fields are taken
  // one by one, the identifier included, as the copy constructor takes them.
  m_strID = other.m_strID;
  m_strSrcName = other.m_strSrcName;
  m_strType = other.m_strType;
  m_strTypeMapped = other.m_strTypeMapped;
  m_strTypeMappedString = other.m_strTypeMappedString;
  m_nLength = other.m_nLength;
  m_nLengthMapped = other.m_nLengthMapped;
  m_nScale = other.m_nScale;
  m_nScaleMapped = other.m_nScaleMapped;
  m_nDataType = other.m_nDataType;
  m_nState = other.m_nState;
  m_nCorrect = other.m_nCorrect;
  m_nDbTypeSrcLast = other.m_nDbTypeSrcLast;
  m_nDbTypeSrcCur = other.m_nDbTypeSrcCur;
  m_nAutoIncrMapped = other.m_nAutoIncrMapped;
  m_nUnsignedMapped = other.m_nUnsignedMapped;
  m_nIndexOff = other.m_nIndexOff;
  m_strName = other.m_strName;
  m_nSelected = other.m_nSelected;
  m_nLowerCase = other.m_nLowerCase;
  m_nReserved1 = other.m_nReserved1;
  m_nReserved2 = other.m_nReserved2;
  // Unlike the copy constructor, assignment makes this column refer to the other's table.
  m_pTableInfo = other.m_pTableInfo;
  CopyColumnFields(other);
  return *this;
}

// Shared by the copy constructor and the assignment, so a new member of this class needs a line
// here to survive either.
void CKRMSSQLFieldInfo::CopyColumnFields(const CKRMSSQLFieldInfo& other) {
  m_strSQLType = other.m_strSQLType;
  m_strSQLTypeModifiers = other.m_strSQLTypeModifiers;
  m_strSQLTypeValues = other.m_strSQLTypeValues;
  m_strSQLTypeExtra = other.m_strSQLTypeExtra;
  m_strSrcTypeString = other.m_strSrcTypeString;
  m_nSQLLength = other.m_nSQLLength;
  m_nSQLScale = other.m_nSQLScale;
  m_nPrecision = other.m_nPrecision;
  m_nNullable = other.m_nNullable;
  m_Default = other.m_Default;  // data, charset, type and extra bytes
  m_bDefaultLiteral = other.m_bDefaultLiteral;
  m_bDefaultExpression = other.m_bDefaultExpression;
  // The getter is virtual and not const, hence the cast; nothing in the other column is changed by
  // it here.
  m_nAutoIncrement = const_cast<CKRMSSQLFieldInfo&>(other).GetAutoIncrement();
  m_nIdentityStart = other.m_nIdentityStart;
  m_nIdentityStep = other.m_nIdentityStep;
  m_nIdentityStartFull = other.m_nIdentityStartFull;
  m_nIdentityStepFull = other.m_nIdentityStepFull;
  m_nLongText = other.m_nLongText;
  m_nSQLDataType = other.m_nSQLDataType;
  m_nComputed = other.m_nComputed;
}

CKRMSSQLFieldInfo::~CKRMSSQLFieldInfo() = default;

DBTypes CKRMSSQLFieldInfo::GetDBType() { return MSSQL; }

// The first problem found wins: missing type, bad name, identity without index, required column
// left out, then the stored verdict, and last a narrowed type. The table checks need an owning
// table.
KRTypeErrors CKRMSSQLFieldInfo::GetCorrect() {
  // Without a type the column's definition would be " NULL ": no statement
  // may be built from it.
  if (kr::Trim(m_strSQLType).empty()) return TE_NO_SQL_TYPE;
  CKRTableInfo* table = GetTableInfo();
  if (table != nullptr) {
    if (CKRDatabaseInfo* database = table->GetDatabaseInfo()) {
      const KRString garbage = database->GetGarbageSymbols();
      // One forbidden character anywhere in the name is enough.
      if (!garbage.empty() && GetName().find_first_of(garbage) != KRString::npos) return TE_INVALID_NAME;
    }
    // Only matters when the structure is copied: an identity column must be part of at least one
    // index that is itself selected.
    if (table->GetCopyStructure() != 0 && GetAutoIncrement() != 0) {
      bool indexed = false;
      for (CKRIndexInfo* index : table->GetIndexes()) {
        if (index->GetSelected() != 0 && index->GetIndexFieldByID(GetID()) != nullptr) {
          indexed = true;
          break;
        }
      }
      if (!indexed) return TE_AUTOINCREMENT_NOT_INDEXED;
    }
    // Rows go into a table that is kept, so a NOT NULL column that is not selected and has no
    // default would get no value.
    if (table->GetOverwriteTable() == 0 && table->GetSelected() != 0 && GetNULLable() == 0 && GetSelected() == 0 &&
        m_Default.IsNull())
      return TE_REQUIRED_COLUMN_NOT_SELECTED;
  }
  // A negative stored verdict counts as TE_OK; any other verdict but TE_OK is returned below
  // without looking at the type text.
  const KRTypeErrors stored = m_nCorrect >= 0 ? m_nCorrect : TE_OK;
  if (stored == TE_OK) {
    // A DECIMAL of more digits than the server holds is written with fewer:
    // narrower than the column asks for. The column's own length stays as
    // it is; only the text is looked at.
    int32_t length = m_nSQLLength;
    bool narrower = false;
    BuildTypeText(length, &narrower);
    if (narrower) return TE_MAP_NARROWER;
  }
  return stored;
}

CKRObjectInfo* CKRMSSQLFieldInfo::Clone(int /*selectedOnly*/) { return new CKRMSSQLFieldInfo(*this); }

// Names must match exactly, type and modifiers regardless of letter case. The other column decides
// whether length, scale and default are compared at all. Identity start and step and the computed
// mark play no part.
bool CKRMSSQLFieldInfo::operator==(CKRObjectInfo& other) {
  if (other.GetDBType() != MSSQL) return false;
  auto* o = dynamic_cast<CKRMSSQLFieldInfo*>(&other);
  if (o == nullptr) return false;
  if (GetName() != o->GetName()) return false;
  if (!kr::EqualsNoCase(GetSQLType(), o->GetSQLType())) return false;
  if (GetNULLable() != o->GetNULLable() || GetUnsigned() != o->GetUnsigned() ||
      GetAutoIncrement() != o->GetAutoIncrement())
    return false;
  if (!kr::EqualsNoCase(GetSQLTypeModifiers(), o->GetSQLTypeModifiers())) return false;
  if (o->HaveLength() != 0 && GetSQLLength() != o->GetSQLLength()) return false;
  if (o->HaveScale() != 0 && GetSQLScale() != o->GetSQLScale()) return false;
  if (o->HaveDefault() != 0 && *GetDefault() != *o->GetDefault()) return false;
  return true;
}

bool CKRMSSQLFieldInfo::operator!=(CKRObjectInfo& other) { return !(*this == other); }

int CKRMSSQLFieldInfo::HaveLength() { return kr::MSSQLHaveLength(m_strSQLType, m_strSrcTypeString, m_nSQLLength); }

int CKRMSSQLFieldInfo::NeedLength() { return HaveLength() != 0 ? 1 : 0; }

int CKRMSSQLFieldInfo::HaveScale() { return kr::MSSQLHaveScale(m_strSQLType, m_nSQLScale); }

// An identity column takes no default, so GetSQLTypeString leaves the clause out even if a value
// is stored.
int CKRMSSQLFieldInfo::HaveDefault() { return GetAutoIncrement() == 0 ? 1 : 0; }

// Passes the member itself by reference, so a length repaired while building the text stays
// repaired in the column; GetCorrect passes a local copy to avoid that.
KRString CKRMSSQLFieldInfo::BuildTypeString() { return BuildTypeText(m_nSQLLength, nullptr); }

// Whether the type has a length is decided before any repair. The version pointer stays null for a
// column without table or database; otherwise it points to the local text, which outlives the
// call.
KRString CKRMSSQLFieldInfo::BuildTypeText(int32_t& length, bool* narrower) {
  const int haveLength = kr::MSSQLHaveLength(m_strSQLType, m_strSrcTypeString, length);
  KRString version;
  const KRString* versionText = nullptr;
  if (CKRTableInfo* table = GetTableInfo()) {
    if (CKRDatabaseInfo* database = table->GetDatabaseInfo()) {
      version = database->GetVersion();
      versionText = &version;
    }
  }
  return kr::BuildMSSQLTypeText(m_strSQLType, haveLength, length, m_nPrecision, GetSQLScale(), m_nLongText,
                                versionText, narrower);
}

// The order of the tests matters: expressions leave first, unquoted, and what remains is written
// as a value. A numeric column whose default text is "abc" gets it quoted rather than placed bare
// in the statement.
KRString CKRMSSQLFieldInfo::DefaultClauseValue() {
  const KRString text = kr::VariantText(&m_Default);
  if (!m_bDefaultLiteral && kr::EqualsNoCase(text, u"CURRENT_USER")) return u"CURRENT_USER";
  // The shape is checked again: the host may have changed the value since.
  if (m_bDefaultExpression && kr::IsSQLDefaultExpression(text)) return text;
  // A compound stands in parentheses, as the server reports it.
  if (m_bDefaultExpression && kr::IsSQLCompoundExpression(text)) return u"(" + text + u")";
  const DataTypes type = m_Default.GetType();
  // A number goes into the statement unquoted only once it reads as a number.
  if ((type == DT_NUMBER || type == DT_BOOLEAN) && !kr::IsSQLNumberText(text)) return kr::QuoteLiteral(text);
  // NVARCHAR(MAX) and its kin take the literal form of their base type.
  KRString literalType = m_strSQLType;
  // Drops the five characters of "(MAX)": NVARCHAR(MAX), 13 characters, becomes NVARCHAR.
  if (kr::EndsWith(kr::ToUpper(literalType), u"(MAX)")) literalType.resize(literalType.size() - 5);
  return MakeSQLValue(m_Default, literalType);
}

// Only the type text is upper-cased, before the default is added, so the letters of a default
// value keep their case. With type text INT, a nullable column without default gives "INT NULL ",
// and an identity from 10 by 5 gives "INT IDENTITY(10,5)", with no NULL part.
KRString CKRMSSQLFieldInfo::GetSQLTypeString() {
  KRString text = kr::ToUpper(BuildTypeString());
  const bool identity = GetAutoIncrement() != 0;
  if (!identity) text += GetNULLable() != 0 ? u" NULL " : u" NOT NULL ";
  if (HaveDefault() != 0 && !m_Default.IsNull()) {
    text += u" DEFAULT ";
    text += DefaultClauseValue();
  }
  if (identity) {
    if (m_nIdentityStartFull == 0 && m_nIdentityStepFull == 0)
      text += u" IDENTITY(1,1) ";
    else
      text += u" " + IdentityClause();
  }
  return text;
}

// A start of 3000000000 is kept whole in the 64-bit field but reads as -1294967296 from the 32-bit
// one, so statements use the 64-bit pair. This does not make the column an identity;
// SetAutoIncrement does.
void CKRMSSQLFieldInfo::SetIdentity(int64_t start, int64_t step) {
  m_nIdentityStartFull = start;
  m_nIdentityStepFull = step;
  // Cut to 32 bits only in the fields that cannot hold more.
  m_nIdentityStart = static_cast<int32_t>(start);
  m_nIdentityStep = static_cast<int32_t>(step);
}

KRString CKRMSSQLFieldInfo::IdentityClause() const {
  if (m_nIdentityStartFull == 0 && m_nIdentityStepFull == 0) return u"IDENTITY(1,1)";
  return u"IDENTITY(" + kr::ToText(m_nIdentityStartFull) + u"," + kr::ToText(m_nIdentityStepFull) + u")";
}

KRString CKRMSSQLFieldInfo::GetSrcTypeString() { return m_strSrcTypeString; }

void CKRMSSQLFieldInfo::SetSrcTypeString(KRString text) { m_strSrcTypeString = std::move(text); }

// Classified on first use and remembered until SetSQLType resets it.
DataTypes CKRMSSQLFieldInfo::GetDataType() {
  if (m_nSQLDataType == DT_UNDEFINED) m_nSQLDataType = GetDataType(m_strSQLType);
  return m_nSQLDataType;
}

DataTypes CKRMSSQLFieldInfo::GetDataType(KRString typeName) { return kr::MSSQLDataTypeOf(typeName); }

DataTypesCategories CKRMSSQLFieldInfo::GetDataTypeCategories() { return kr::MSSQLCategoryOf(m_strSQLType); }

KRString CKRMSSQLFieldInfo::GetSQLType() { return m_strSQLType; }

// For a number or date-time, SetSQLLength(10) followed by SetSQlPrec(5) gives 5 here, although
// m_nSQLLength is still 10.
int32_t CKRMSSQLFieldInfo::GetSQLLength() {
  if (IsNumberOrTime(GetDataType())) return m_nPrecision;
  return HaveLength() != 0 ? m_nSQLLength : 0;
}

// A scale the type cannot have is hidden, not erased; it shows again if the type changes to one
// that has a scale.
int32_t CKRMSSQLFieldInfo::GetSQLScale() { return HaveScale() != 0 ? m_nSQLScale : 0; }

// The pointer leads into the column itself and is valid only as long as the column. Changing the
// value through it leaves the literal and expression flags as they were.
CKRVariant* CKRMSSQLFieldInfo::GetDefault() { return &m_Default; }

int CKRMSSQLFieldInfo::GetNULLable() { return m_nNullable; }

// No unsigned mark is kept, and SetUnsigned ignores its argument; ConvertCustomStructure instead
// passes the source's mark to the choice of the target type.
int CKRMSSQLFieldInfo::GetUnsigned() { return 0; }

int CKRMSSQLFieldInfo::GetAutoIncrement() { return m_nAutoIncrement; }

void CKRMSSQLFieldInfo::SetSQLType(KRString type) {
  m_strSQLType = std::move(type);
  // The remembered kind belongs to the old type; a changed type (the type
  // mapping changes it) must be classified afresh.
  m_nSQLDataType = DT_UNDEFINED;
}

// Needs the type to be set first, since the kind decides whether the precision follows.
// m_nSQLLength is stored either way because the type text is built from it.
void CKRMSSQLFieldInfo::SetSQLLength(int32_t length) {
  m_nSQLLength = length;
  if (IsNumberOrTime(GetDataType())) m_nPrecision = length;
}

void CKRMSSQLFieldInfo::SetSQLScale(int32_t scale) { m_nSQLScale = scale; }

// Clears both flags as well, so that a later value is not quoted by the rules of the old default.
void CKRMSSQLFieldInfo::SetNullDefault() {
  m_Default.SetData(nullptr, 0, GetDataType());
  m_Default.SetType(GetDataType());
  m_Default.SetCharSet(CS_ASCII);
  m_bDefaultLiteral = false;
  m_bDefaultExpression = false;
}

// The result depends on the type and length the column has at this moment; changing them later
// does not normalise the default again.
void CKRMSSQLFieldInfo::SetDefault(KRString value, KRString /*type*/) {
  const DataTypes type = GetDataType();
  kr::NormalisedDefault normalised = kr::NormaliseMSSQLDefault(value, type, GetSQLLength(), m_strSQLType);
  switch (normalised.kind) {
    case kr::NormalisedDefault::Null:
      SetNullDefault();
      return;
    case kr::NormalisedDefault::DateTimeFloor: {
      KRDateTime floor;
      // 1753-01-01 is the earliest day a SQL Server DATETIME can hold.
      floor.year = 1753;
      floor.month = 1;
      floor.day = 1;
      m_Default.SetDateTime(floor);
      m_bDefaultLiteral = false;
      m_bDefaultExpression = false;
      return;
    }
    case kr::NormalisedDefault::Value:
    case kr::NormalisedDefault::Expression:
      m_Default.SetText(normalised.text.c_str(), type);
      // The flags keep apart defaults with equal text: 'getdate()' given in quotes is a literal,
      // getdate() without them an expression.
      m_bDefaultLiteral = normalised.fromLiteral;
      m_bDefaultExpression = normalised.kind == kr::NormalisedDefault::Expression;
      return;
  }
}

// Only the text is handed on, not where it came from, so it is read afresh as server text. A value
// without text is treated as an empty string.
void CKRMSSQLFieldInfo::SetDefault(CKRVariant* value, KRString /*type*/) {
  if (value == nullptr || value->IsNull()) {
    SetNullDefault();
    return;
  }
  const char16_t* text = value->GetText();
  SetDefault(KRString(text ? text : u""), KRString());
}

void CKRMSSQLFieldInfo::SetNULLable(int nullable) { m_nNullable = nullable; }

void CKRMSSQLFieldInfo::SetUnsigned(int /*isUnsigned*/) {}

// Any nonzero argument is stored as 1. The type extra always gets IDENTITY(1,1), but the statement
// text takes its start and step from the identity fields, which stay untouched here.
void CKRMSSQLFieldInfo::SetAutoIncrement(int autoIncrement) {
  if (autoIncrement != 0) {
    m_nAutoIncrement = 1;
    m_strSQLTypeExtra = u"IDENTITY(1,1)";
  } else {
    m_nAutoIncrement = 0;
    m_strSQLTypeExtra.clear();
  }
}

// The setters run in a fixed order: the type before length and scale, and the default after all
// three, because its normalising reads type and length. A null source leaves the column as it was,
// and the owning table is never changed.
void CKRMSSQLFieldInfo::ConvertCustomStructure(CKRFieldInfo* source) {
  if (source == nullptr) return;
  int32_t length = source->GetSQLLength();
  const KRString target = kr::MSSQLTypeForSourceType(source->GetSQLType(), source->GetUnsigned(), length);
  SetName(source->GetName());
  SetID(source->GetID());
  SetSrcName(source->GetSrcName());
  SetSrcTypeString(source->GetSrcTypeString());
  SetAutoIncrement(source->GetAutoIncrement());
  SetSQLType(target);
  SetSQLLength(length);
  SetSQLScale(source->GetSQLScale());
  SetNULLable(source->GetNULLable());
  // A SQL Server column's default is normalised already; handed on in the
  // form the server reports it, a literal stays a value and an expression an
  // expression (as bare text, 'getdate()' would become a call and a CONVERT
  // expression would be dropped).
  auto* sqlSource = dynamic_cast<CKRMSSQLFieldInfo*>(source);
  // Defaults with neither flag, and those of other systems' columns, take the plain route through
  // the variant below.
  if (sqlSource != nullptr && !sqlSource->m_Default.IsNull() &&
      (sqlSource->m_bDefaultLiteral || sqlSource->m_bDefaultExpression))
    SetDefault(sqlSource->DefaultAsReported(), KRString());
  else
    SetDefault(source->GetDefault(), KRString());
  // A computed column stays known as one, so that it is not made a plain column.
  SetComputed(sqlSource != nullptr ? sqlSource->GetComputed() : 0);
}

// Gives SetDefault a text it can read back: the expression getdate() becomes "(getdate())", while
// a literal is quoted again inside the parentheses so that it is not taken for a call.
KRString CKRMSSQLFieldInfo::DefaultAsReported() {
  const KRString text = kr::VariantText(&m_Default);
  return u"(" + (m_bDefaultLiteral ? kr::QuoteLiteral(text) : text) + u")";
}

void CKRMSSQLFieldInfo::ParseTypeString(KRString /*text*/) {}

KRString CKRMSSQLFieldInfo::CorrectSQLSynonymous(KRString text) { return text; }

KRString CKRMSSQLFieldInfo::Long2String(int32_t number) { return kr::ToText(number); }

KR_FACTORY_PAIR(GetDBFieldInfo, FreeDBFieldInfo, CKRFieldInfo, CKRMSSQLFieldInfo)
