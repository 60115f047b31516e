/*
 * Checks that the settings store keeps sections in the order they were written, gives back the
 * caller's default for what is absent, and puts credentials on disk only in sealed form. A
 * SecretBox made from a key path in the test's temporary folder is passed to each serializer,
 * which uses it to seal on writing and to open on reading. The last test reads the example SQL
 * script into table descriptions and checks names, key flags and declared sizes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "JsonSerializer.h"
#include "SecretBox.h"
#include "SqliteSource.h"
#include "support/TempDir.h"

namespace {

using krtool::JsonSerializer;
using krtool::SecretBox;

TEST(JsonSerializer, SectionsKeepOrderAndDefaults) {
  krtest::TempDir dir;
  SecretBox box(dir.path() / "key");
  JsonSerializer s(&box);
  s.OpenSection(u"Tables", 1);
  // The names are out of alphabetical order on purpose: a store that sorted its sections would
  // list Table1 first and fail the check for Table2 below.
  for (const char16_t* n : {u"Table2", u"Table1", u"Table3"}) {
    s.OpenSection(n, 1);
    s.WriteString(u"Name", n, 0);
    s.CloseSection();
  }
  s.CloseSection();

  s.OpenSection(u"Tables", 0);
  const KRStringList* names = s.GetSectionNames();
  ASSERT_EQ(names->size(), 3u);
  EXPECT_EQ((*names)[0], u"Table2");
  // The list stays valid while sub-sections are opened and listed.
  s.OpenSection((*names)[1], 0);
  EXPECT_EQ(s.GetSectionNames()->size(), 0u);
  EXPECT_EQ(s.ReadString(u"Name", u"", 0), u"Table1");
  EXPECT_EQ(s.ReadInt(u"Missing", 7), 7);
  s.CloseSection();
  EXPECT_EQ((*names)[2], u"Table3");
  s.CloseSection();

  // Opening an absent section with 0 must not create it, so it still does not exist after a read
  // and a close.
  s.OpenSection(u"Nowhere", 0);
  EXPECT_EQ(s.ReadString(u"Key", u"dflt", 0), u"dflt");
  s.CloseSection();
  EXPECT_EQ(s.SectionExists(u"Nowhere"), 0);
  s.DeleteSection(u"Tables");
  EXPECT_EQ(s.SectionExists(u"Tables"), 0);
}

TEST(JsonSerializer, SecretsAreSealedAtRestAndReadBack) {
  krtest::TempDir dir;
  SecretBox box(dir.path() / "key");
  JsonSerializer s(&box);
  s.OpenSection(u"Common", 1);
  s.WriteString(u"UserPass", u"p@ss;w}rd \u00e9", 1);
  s.WriteString(u"UserName", u"sa", 0);
  s.CloseSection();
  std::string file = (dir.path() / "settings.json").string();
  s.Save(file);

  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("p@ss"), std::string::npos);
  // A user name is a credential too, whatever flag its writer passes.
  EXPECT_EQ(text.find("\"sa\""), std::string::npos);

  JsonSerializer back = JsonSerializer::Load(file, &box);
  back.OpenSection(u"Common", 0);
  EXPECT_EQ(back.ReadString(u"UserPass", u"", 1), u"p@ss;w}rd \u00e9");
  EXPECT_EQ(back.ReadString(u"UserName", u"", 0), u"sa");
  back.CloseSection();

  // Another key cannot open the secret.
  SecretBox other(dir.path() / "other-key");
  // Loading works with the wrong key; the failure comes only when a sealed value is read.
  JsonSerializer foreign = JsonSerializer::Load(file, &other);
  foreign.OpenSection(u"Common", 0);
  EXPECT_THROW(foreign.ReadString(u"UserPass", u"", 1), std::runtime_error);
  foreign.CloseSection();
}

TEST(SqliteSource, ReadsTablesColumnsAndTypes) {
  auto tables = krtool::ReadSqliteStructure(KRTEST_SOURCE_DIR "/examples/shop.sql");
  ASSERT_EQ(tables.size(), 6u);
  EXPECT_EQ(tables[0].name, "customer");
  const auto& id = tables[0].columns[0];
  EXPECT_TRUE(id.primaryKey);
  EXPECT_TRUE(id.autoIncrement);
  const auto& price = tables[1].columns[2];
  EXPECT_EQ(price.baseType, "DECIMAL");
  // The declared type is split into its parts: DECIMAL(10,2) gives the base type DECIMAL, length
  // 10 and scale 2.
  EXPECT_EQ(price.length, 10);
  EXPECT_EQ(price.scale, 2);
  EXPECT_TRUE(price.notNull);
  EXPECT_EQ(tables[2].name, "order");
  EXPECT_THROW(krtool::ReadSqliteStructure("/nonexistent/x.sql"), std::runtime_error);
}

}  // namespace
