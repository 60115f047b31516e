#pragma once

// Planning the columns: the library's conversion of each source column to
// SQL Server's, with the type chosen from its values, its default and the
// verdicts of the type map; and the words for those verdicts.

#include <string>
#include <string_view>
#include <vector>

#include "CopyInternals.h"

namespace krtool {

// The longest name SQL Server takes for an object.
constexpr size_t kMaxName = 128;

inline bool Cascades(ForeignActions a) { return a == FA_CASCADE || a == FA_SET_NULL || a == FA_SET_DEFAULT; }

DataTypes SourceKind(const std::string& sourceType);

// The most bytes a key of the index can take; SQL Server refuses a
// nonclustered key over 1700 bytes.
long IndexKeyBytes(CKRIndexInfo* index, CKRTableInfo* table);

const char* VerdictText(KRTypeErrors e);

bool IsLossy(KRTypeErrors e);

// Types the tool may choose besides the entries of the type map.
bool IsExtraTargetType(const std::string& name);

ForeignActions ActionOf(const std::string& word);

// A text as an SQLite string literal.
std::string SqliteLiteral(std::string_view text);

const char* ActionWord(ForeignActions a);

// The library's own words for a verdict where it has them.
std::string VerdictMessage(KRTypeErrors e, int textId);

// The statistics of the columns whose type depends on their values (see
// ProfileTable), and the table's number of rows.
void ReadStatistics(SqliteDatabase& db, const SourceTable& t, TablePlan& plan, const std::vector<bool>& needed,
                    const ChoiceOptions& choices);

bool NeedsStatistics(const SourceColumn& c, bool key, const ChoiceOptions& choices);

// Key text columns on both sides of a foreign key take one length, or the
// server refuses the key.
void UnifyKeyLengths(std::vector<TablePlan>& plans, const std::vector<SourceTable>& tables);

CKRFieldInfo* MakeColumn(const SourceColumn& c, ColumnPlan& cp, CKRTableInfo* table, CKRFieldTypeMapping* mapping,
                         TablePlan& plan, const SourceTable& st, bool keyHoldsNull, bool identity);

// The column's verdict, once its table has its indexes (an identity column
// needs one).
void JudgeColumn(const SourceColumn& c, ColumnPlan& cp, CKRFieldInfo* target, TablePlan& plan,
                 const SourceTable& st);

}  // namespace krtool
