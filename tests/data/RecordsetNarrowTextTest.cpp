// Values the host hands in as narrow texts (ASCII, Latin-1, UTF-8 and other
// single-byte sets) leave in bulk parameters as the value's own UTF-16
// reading gives them: plain ASCII is widened on a shorter way, and every
// other byte, a zero byte included, must arrive exactly as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/RecordsetFixture.h"
#include "model/KRFieldInfo.h"

using namespace krtest;

namespace {

struct NarrowCase {
  const char* name;
  CharSets charset;
  std::string bytes;  // may hold zero bytes
  DataTypes type;
  const char16_t* column;  // the column's type
  const char16_t* sent;    // expected parameter text; nullptr: the value's own UTF-16 reading
};

void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }

std::string AllAsciiBytes() {
  std::string s;
  for (int b = 1; b < 128; ++b) s.push_back(static_cast<char>(b));
  return s;
}

class RecordsetNarrowTextTest : public RecordsetTest, public ::testing::WithParamInterface<NarrowCase> {};

TEST_P(RecordsetNarrowTextTest, BulkParameterCarriesTheValuesOwnReading) {
  const NarrowCase& c = GetParam();
  OpenTable(u"N", {{u"V", c.column, true, 200}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();

  std::vector<std::vector<CKRVariant>> rows(2, std::vector<CKRVariant>(1));
  CKRBulkRowList list;
  for (auto& row : rows) {
    cursor.AddBulk(row.data());
    ASSERT_EQ(row[0].SetData(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                             static_cast<uint32_t>(c.bytes.size()), c.type),
              1);
    row[0].SetCharSet(c.charset);
    list.push_back(row.data());
  }
  // Read through a copy, so that the rows sent have no converted text yet.
  const CKRVariant probe = rows[0][0];
  const KRString expected = c.sent != nullptr ? KRString(c.sent) : KRString(probe.GetText());
  table.GetField(0)->GetFieldInfo()->SetSelected(1);
  cursor.SetBulkRows(list);
  cursor.Update(1);
  ASSERT_EQ(server.Statements().size(), 1u);
  ASSERT_EQ(server.Statements()[0].parameters.size(), 2u);
  for (const auto& parameter : server.Statements()[0].parameters)
    EXPECT_EQ(kr::ToUtf8(parameter.GetValue().Text()), kr::ToUtf8(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RecordsetNarrowTextTest,
    ::testing::Values(
        NarrowCase{"AsciiEveryByte", CS_ASCII, AllAsciiBytes(), DT_STRING, u"nvarchar", nullptr},
        NarrowCase{"Latin1EveryAsciiByte", CS_LATIN1, AllAsciiBytes(), DT_STRING, u"nvarchar", nullptr},
        NarrowCase{"Utf8EveryAsciiByte", CS_UTF8, AllAsciiBytes(), DT_STRING, u"nvarchar", nullptr},
        NarrowCase{"Utf8mb4EveryAsciiByte", CS_UTF8MB4, AllAsciiBytes(), DT_STRING, u"nvarchar", nullptr},
        NarrowCase{"Swe7LettersInAsciiPlaces", CS_SWE7, "[a]{b}|c", DT_STRING, u"nvarchar", nullptr},
        NarrowCase{"Latin1Accent", CS_LATIN1, "caf\xE9", DT_STRING, u"nvarchar", u"caf\u00E9"},
        NarrowCase{"Utf8Accent", CS_UTF8, "caf\xC3\xA9", DT_STRING, u"nvarchar", u"caf\u00E9"},
        NarrowCase{"Cp1251Cyrillic", CS_CP1251, "\xC4\xE0", DT_STRING, u"nvarchar", u"\u0414\u0430"},
        NarrowCase{"TextEndsAtAZeroByte", CS_ASCII, std::string("ab\0cd", 5), DT_STRING, u"nvarchar", u"ab"},
        NarrowCase{"AsciiNumberTrimmed", CS_ASCII, " 42 ", DT_NUMBER, u"int", u"42"},
        NarrowCase{"Utf8DecimalComma", CS_UTF8, "1,25", DT_NUMBER, u"float", u"1.25"}),
    [](const ::testing::TestParamInfo<NarrowCase>& info) { return std::string(info.param.name); });

}  // namespace
