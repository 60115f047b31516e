/*
 * Turns column values into T-SQL literals and joins them into the INSERT, UPDATE and DELETE texts
 * of a change script, and builds the query that reads history rows. In the row statements an empty
 * literal stands for NULL; in the delete by key it means that a value does not fit its type, and
 * the whole statement is dropped. A row statement that would lack its columns or its condition
 * comes back as an empty string. The update must be built before its reverse, which reads the
 * literals the update filled with their roles swapped.
 */
#include "tracking/KRChangeStatements.h"

#include "data/KRFilterInfo.h"
#include "frame/KRDateLiteral.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRSQLValue.h"
#include "model/KRVariant.h"

namespace kr {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsNull(const CKRVariant* value) { return value == nullptr || value->IsNull(); }

bool IsType(const KRString& type, std::initializer_list<KRStringView> names) {
  for (KRStringView name : names)
    if (EqualsNoCase(type, name)) return true;
  return false;
}

// The literal of a value for a column of that type; date and time values in
// a form that reads the same under every DATEFORMAT and language.
KRString ValueLiteral(CKRVariant& value, const KRString& type) {
  return DateIndependentLiteral(type, MakeSQLValue(value, type));
}

KRString Literal(CKRVariant* value, const KRString& type) {
  return IsNull(value) ? KRString() : ValueLiteral(*value, type);
}

// Filled by the server; a value for it is refused.
bool IsTimestamp(const KRString& type) { return IsType(type, {u"TIMESTAMP", u"ROWVERSION"}); }

// Types the server cannot compare with "=" (nor with LIKE): they take no
// part in a row condition.
bool IsIncomparable(const KRString& type) {
  return IsTimestamp(type) || IsType(type, {u"IMAGE", u"GEOMETRY", u"GEOGRAPHY", u"XML"});
}

// "=" on TEXT and NTEXT is refused; their leading characters are compared.
KRString Compared(const KRString& name, const KRString& type) {
  // The lengths are the most characters that VARCHAR and NVARCHAR hold without MAX.
  if (EqualsNoCase(type, u"TEXT")) return KRFormat(u"SUBSTRING([%s],1,8000)", EscapeIdentifier(name));
  if (EqualsNoCase(type, u"NTEXT")) return KRFormat(u"SUBSTRING([%s],1,4000)", EscapeIdentifier(name));
  return QuoteIdentifier(name);
}

// One item of a row condition: the column equal to the literal, or IS NULL
// for an empty literal (NULL).
KRString ConditionItem(const KRString& name, const KRString& type, const KRString& literal) {
  // Under ANSI_NULLS a comparison "= NULL" is true for no row, so a NULL value needs its own form
  // to find the row.
  if (literal.empty()) return KRFormat(u"[%s] IS NULL", EscapeIdentifier(name));
  return Compared(name, type) + u" = " + literal;
}

KRString SetItem(const KRString& name, const KRString& literal) {
  if (literal.empty()) return KRFormat(u"[%s] = NULL ", EscapeIdentifier(name));
  return KRFormat(u"[%s]=", EscapeIdentifier(name)) + literal;
}

KRString UpdateOf(const ChangeTarget& target, const KRStringList& set, const KRStringList& where) {
  if (set.empty() || where.empty()) return KRString();
  return KRFormat(u"UPDATE %s SET %s WHERE %s;", ChangeTableName(target), Join(set, u","), Join(where, u" AND "));
}

// Skips blanks; true when something is left.
bool SkipBlanks(KRStringView text, size_t& pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos < text.size();
}

}  // namespace

KRString DateIndependentLiteral(KRStringView sqlType, KRStringView literal) {
  // Cuts off a precision: "datetime2(7)" becomes "DATETIME2". Without a parenthesis find gives
  // npos, which min brings down to the whole length.
  const KRString type = ToUpper(Trim(sqlType.substr(0, std::min(sqlType.find(u'('), sqlType.size()))));
  const bool oldTypes = type == u"DATETIME" || type == u"SMALLDATETIME";
  // TIME is not among the types rewritten: it has no day and month whose order a setting could
  // swap.
  if (!oldTypes && type != u"DATETIME2" && type != u"DATETIMEOFFSET" && type != u"DATE") return KRString(literal);
  // The index of the opening apostrophe: 0 for '...', 1 for N'...'. The length test below asks for
  // two characters from there on, so a lone apostrophe is not taken as both the opening and the
  // closing one.
  const size_t open = (!literal.empty() && (literal[0] == u'N' || literal[0] == u'n')) ? 1 : 0;
  if (literal.size() < open + 2 || literal[open] != u'\'' || literal.back() != u'\'') return KRString(literal);
  const KRStringView text = literal.substr(open + 1, literal.size() - open - 2);
  KRString neutral = NeutralDateText(text);
  if (neutral == text) return KRString(literal);
  // DATETIME and SMALLDATETIME take neither an offset nor more than three
  // fraction digits from a text.
  const size_t dot = neutral.find(u'.');
  if (oldTypes) {
    // The search starts at index 10, just past "yyyy-mm-dd", so the hyphens of the date are not
    // mistaken for the sign of an offset. A text with an offset goes back as it came.
    if (neutral.find_first_of(u"Z+", 10) != KRString::npos || neutral.find(u'-', 10) != KRString::npos)
      return KRString(literal);
    // Cuts without rounding: in "2024-01-02T03:04:05.1234567" the dot is at 19 and the size is 27,
    // so the text is cut to 23 characters and ends in ".123".
    if (dot != KRString::npos && neutral.size() > dot + 4) neutral.resize(dot + 4);
  }
  return KRString(literal.substr(0, open)) + u"'" + neutral + u"'";
}

KRString ChangeTableName(const ChangeTarget& target) {
  const KRString name = QualifiedName(target.schema, target.table);
  if (target.database.empty()) return name;
  return QuoteIdentifier(target.database) + u"." + name;
}

KRString ChangeInsertStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns) {
  KRStringList names;
  KRStringList values;
  bool identity = false;
  for (const ChangeColumn& c : columns) {
    if (IsTimestamp(c.sqlType) || c.computed) continue;
    if (c.autoIncrement && IsNull(c.newValue)) continue;
    if (c.autoIncrement) identity = true;
    names.push_back(QuoteIdentifier(c.name));
    // NULL is written out instead of leaving the column off the list, as the server would then
    // fill in the column's default.
    values.push_back(IsNull(c.newValue) ? KRString(u"NULL") : ValueLiteral(*c.newValue, c.sqlType));
  }
  if (names.empty()) return KRString();
  const KRString table = ChangeTableName(target);
  const KRString insert = KRFormat(u"INSERT INTO %s (%s) VALUES (%s)", table, Join(names, u","), Join(values, u","));
  if (!identity) return u" " + insert;
  return KRFormat(u"SET IDENTITY_INSERT %s ON ", table) + u" " + insert +
         KRFormat(u" SET IDENTITY_INSERT %s OFF", table);
}

// The row is looked up by its new values, so this takes back an insert; the old values play no
// part.
KRString ChangeDeleteStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns) {
  KRStringList where;
  for (const ChangeColumn& c : columns) {
    if (IsIncomparable(c.sqlType)) continue;
    where.push_back(ConditionItem(c.name, c.sqlType, Literal(c.newValue, c.sqlType)));
  }
  if (where.empty()) return KRString();
  return KRFormat(u"DELETE FROM %s WHERE %s", ChangeTableName(target), Join(where, u" AND "));
}

// Say id is an identity column holding 5 and name goes from the literal 'a' to NULL. The statement
// then sets [name] = NULL where [id] = 5 AND [name] = 'a', and the literals keep 5 and 'a' as row,
// 5 and an empty string as value.
KRString ChangeUpdateStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns,
                               ChangeLiterals& literals) {
  // One entry per column, also for columns that end up in neither list, so that index i means the
  // same column here and in the reverse update.
  literals.row.assign(columns.size(), KRString());
  literals.value.assign(columns.size(), KRString());
  KRStringList set;
  KRStringList where;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ChangeColumn& c = columns[i];
    literals.row[i] = Literal(c.oldValue, c.sqlType);
    literals.value[i] = Literal(c.newValue, c.sqlType);
    // A TEXT value is not compared; a NULL one is found by IS NULL.
    bool textValue = EqualsNoCase(c.sqlType, u"TEXT") && !literals.row[i].empty();
    if (!IsIncomparable(c.sqlType) && !textValue) where.push_back(ConditionItem(c.name, c.sqlType, literals.row[i]));
    // The server refuses to assign these columns, but an identity or computed column has already
    // helped to find the row above.
    if (c.autoIncrement || IsTimestamp(c.sqlType) || c.computed) continue;
    set.push_back(SetItem(c.name, literals.value[i]));
  }
  return UpdateOf(target, set, where);
}

// With the example of the update, this sets [name]='a' where [id] = 5 AND [name] IS NULL.
KRString ChangeReverseUpdateStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns,
                                      const ChangeLiterals& literals) {
  KRStringList set;
  KRStringList where;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ChangeColumn& c = columns[i];
    // A missing entry reads as NULL, so the columns must be the same ones, in the same order, as
    // in the update that filled the literals.
    const KRString row = i < literals.row.size() ? literals.row[i] : KRString();
    const KRString value = i < literals.value.size() ? literals.value[i] : KRString();
    if (!IsIncomparable(c.sqlType)) where.push_back(ConditionItem(c.name, c.sqlType, value));
    if (c.autoIncrement || IsTimestamp(c.sqlType) || c.computed || EqualsNoCase(c.sqlType, u"IMAGE")) continue;
    set.push_back(SetItem(c.name, row));
  }
  return UpdateOf(target, set, where);
}

// Reads one pair of tags per round, with pos on the "<" of an opening tag each time.
// "<id>5</id><k>a&amp;b</k>" gives id with 5 and k with a&b. Blanks between pairs, or a last pair
// that is cut short, make the whole text invalid, and no parts are returned.
std::optional<std::vector<KeyTextPart>> ReadKeyText(KRStringView text) {
  // Entities back to characters; false for an "&" that starts none.
  auto unescape = [](KRStringView in, KRString& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == u'<' || in[i] == u'>') return false;
      if (in[i] != u'&') {
        out += in[i];
        continue;
      }
      const KRStringView rest = in.substr(i);
      // Each branch moves i by one less than the entity's length, because the loop adds the last
      // step. Replaced text is not read again: "&amp;lt;" becomes "&lt;" and not "<".
      if (rest.substr(0, 5) == u"&amp;") out += u'&', i += 4;
      else if (rest.substr(0, 4) == u"&lt;") out += u'<', i += 3;
      else if (rest.substr(0, 4) == u"&gt;") out += u'>', i += 3;
      else return false;
    }
    return true;
  };
  std::vector<KeyTextPart> parts;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != u'<') return std::nullopt;
    const size_t nameEnd = text.find(u'>', pos + 1);
    if (nameEnd == KRStringView::npos) return std::nullopt;
    const KRStringView name = text.substr(pos + 1, nameEnd - pos - 1);
    // The value holds no "<": the first one starts the closing tag.
    const size_t valueEnd = text.find(u'<', nameEnd + 1);
    if (valueEnd == KRStringView::npos) return std::nullopt;
    // Built from the name as it stands in the text, before entities are read back, so both tags
    // must be spelled alike.
    const KRString closing = u"</" + KRString(name) + u">";
    if (text.substr(valueEnd, closing.size()) != closing) return std::nullopt;
    KeyTextPart part;
    // An empty value is accepted, an empty column name is not.
    if (name.empty() || !unescape(name, part.column) || !unescape(text.substr(nameEnd + 1, valueEnd - nameEnd - 1), part.value))
      return std::nullopt;
    parts.push_back(std::move(part));
    pos = valueEnd + closing.size();
  }
  // Reached without parts when the text is empty, which is no key text either.
  if (parts.empty()) return std::nullopt;
  return parts;
}

namespace {

bool IsHexBytes(KRStringView text) {
  // "0x" with no digits passes, as the literal of zero bytes.
  if (text.size() < 2 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X')) return false;
  for (size_t i = 2; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!IsDigit(c) && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) return false;
  }
  return true;
}

// A key value as the triggers write it, as a literal of the column's type;
// empty when the text is no value of that type.
KRString KeyValueLiteral(const KRString& sqlType, const KRString& value) {
  KRString type = ToUpper(Trim(KRStringView(sqlType).substr(0, std::min(sqlType.find(u'('), sqlType.size()))));
  // Servers before style 3 give a float key as its bits.
  if (IsType(type, {u"FLOAT", u"REAL"}) && IsHexBytes(value) && value.size() == (type == u"REAL" ? 10u : 18u))
    return u"CAST(" + value + (type == u"REAL" ? u" AS REAL)" : u" AS FLOAT)");
  // Numbers go into the statement without quotes, so the text must pass as a number first; "1,5"
  // gives an empty result because of its comma.
  if (IsType(type, {u"INT", u"BIGINT", u"SMALLINT", u"TINYINT", u"BIT", u"DECIMAL", u"NUMERIC", u"MONEY",
                    u"SMALLMONEY", u"FLOAT", u"REAL"}))
    return IsNumberText(value) && value.find(u',') == KRString::npos ? value : KRString();
  if (IsType(type, {u"BINARY", u"VARBINARY", u"TIMESTAMP", u"ROWVERSION"}))
    return IsHexBytes(value) ? value : KRString();
  if (type == u"UNIQUEIDENTIFIER") {
    // The length is tested first because front and back need a string that is not empty. The
    // braces are then dropped, so "{A1}" gives 'A1'.
    if (value.size() < 2 || value.front() != u'{' || value.back() != u'}') return KRString();
    return u"'" + EscapeLiteral(KRStringView(value).substr(1, value.size() - 2)) + u"'";
  }
  if (IsType(type, {u"DATETIME", u"DATETIME2", u"DATETIMEOFFSET", u"SMALLDATETIME", u"DATE", u"TIME"}))
    return DateIndependentLiteral(type, u"'" + EscapeLiteral(value) + u"'");
  // The quotes and the N make this at least three characters long, so an empty key value is still
  // a literal and not taken for a misfit.
  return u"N'" + EscapeLiteral(value) + u"'";
}

}  // namespace

KRString ChangeDeleteByKeyStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& keyColumns,
                                    KRStringView keyText) {
  std::optional<std::vector<KeyTextPart>> parts = ReadKeyText(keyText);
  // With fewer parts than key columns the condition would be too wide and could match more than
  // one row.
  if (!parts || parts->size() != keyColumns.size() || keyColumns.empty()) return KRString();
  KRStringList where;
  for (size_t i = 0; i < keyColumns.size(); ++i) {
    // The triggers write the key's columns in the key's order.
    if ((*parts)[i].column != keyColumns[i].name) return KRString();
    const KRString literal = KeyValueLiteral(keyColumns[i].sqlType, (*parts)[i].value);
    // One misfit drops the statement as a whole; leaving out just this condition would let the
    // delete reach other rows.
    if (literal.empty()) return KRString();
    where.push_back(QuoteIdentifier(keyColumns[i].name) + u" = " + literal);
  }
  return KRFormat(u"DELETE FROM %s WHERE %s", ChangeTableName(target), Join(where, u" AND "));
}

// Each round of the outer loop reads one literal and then needs either the end or a comma. 'a',
// N'b''c' passes; 'a' 'b' fails for want of a comma, and a list ending in a comma fails too.
bool IsLiteralList(KRStringView text) {
  size_t pos = 0;
  if (!SkipBlanks(text, pos)) return true;
  for (;;) {
    // pos is within the text here, since SkipBlanks has just returned true; after stepping over an
    // N it may not be, hence the test that follows.
    if (text[pos] == u'N' || text[pos] == u'n') ++pos;
    if (pos >= text.size() || text[pos] != u'\'') return false;
    ++pos;
    for (;;) {
      if (pos >= text.size()) return false;
      if (text[pos] == u'\'') {
        // A doubled apostrophe belongs to the literal, so both are stepped over; a single one ends
        // it.
        if (pos + 1 < text.size() && text[pos + 1] == u'\'') {
          pos += 2;
          continue;
        }
        ++pos;
        break;
      }
      ++pos;
    }
    if (!SkipBlanks(text, pos)) return true;
    if (text[pos] != u',') return false;
    ++pos;
    if (!SkipBlanks(text, pos)) return false;
  }
}

KRString HistoryChunkQuery(uint32_t count, KRStringView selectList, KRStringView schema, KRStringView table,
                           CKRFilterInfo* filter, KRStringView order, KRStringView excluded) {
  KRString where;
  // A filter without items must add nothing, or a bare WHERE would be left behind.
  if (filter != nullptr && filter->GetItemCount() > 0) where = KRFormat(u" WHERE %s", filter->BuildQuery());
  if (!excluded.empty()) {
    if (!IsLiteralList(excluded))
      throw CKRMSSQLException(
          KRFormat(u"The excluded tables \"%s\" are not a comma-separated list of quoted names.", excluded), 0);
    where += KRFormat(where.empty() ? u" WHERE [table_name] NOT IN (%s)" : u" AND [table_name] NOT IN (%s)", excluded);
  }
  // Schema and table are escaped as identifiers, while the select list and the order go in as
  // given, so callers pass finished SQL for those two.
  KRString statement = KRFormat(u"select top %d %s from [%s].[%s] %s", count, selectList,
                                EscapeIdentifier(SchemaOrDbo(schema)), EscapeIdentifier(table), where);
  // Without an order, TOP leaves it to the server which rows make up the chunk.
  if (!order.empty()) statement += KRFormat(u" ORDER BY %s ASC", order);
  return statement;
}

}  // namespace kr
