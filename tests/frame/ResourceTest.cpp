/*
 * Covers the text resources of the module from file format to loaded state. The parser tests feed
 * bytes to kr::ParseResourceFile, which returns either a whole table or nothing, and compare the
 * shipped file with the built-in table. The module tests write a file into a temporary folder,
 * call KRMSSQLInit on it and read texts through kr::LoadResString. They share one process-wide
 * table and path, so the order of init, rewrite and destroy within a test matters.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "frame/KRModule.h"
#include "frame/KRResources.h"
#include "support/TempDir.h"

namespace {

// Binary mode keeps \r\n as written. The stream closes on return, so the file is complete before
// KRMSSQLInit reads it.
void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ResourceParser, ReadsEntriesEscapesAndLineEnds) {
  // The byte order mark, the comment and the blank line give no entries. A tab ends the id, \r\n
  // ends a line like \n, and the last line needs no line end.
  auto table = kr::ParseResourceFile(
      "\xEF\xBB\xBF# comment\n"
      "\n"
      "1\tplain\n"
      "2\ttab\\there\r\n"
      "3\ta\\r\\nb \\\\ c\n"
      "4\t\n"
      "65535\tlast \xC3\xA9\xE2\x82\xAC");
  ASSERT_TRUE(table);
  const kr::ResourceTable expected = {
      {1, u"plain"}, {2, u"tab\there"}, {3, u"a\r\nb \\ c"}, {4, u""}, {65535, u"last \u00e9\u20ac"}};
  EXPECT_EQ(*table, expected);
  EXPECT_EQ(kr::ParseResourceFile(""), kr::ResourceTable());
}

TEST(ResourceParser, MalformedFilesAreRefusedWhole) {
  // One bad line refuses the whole file, even after a good one as in the repeated id. 0000001 has
  // a value in range but too many digits, while 65535 is the highest id accepted.
  const std::string_view bad[] = {
      "102 no tab\n",
      "\tno id\n",
      "x1\ttext\n",
      "-1\ttext\n",
      "65536\ttoo big\n",
      "0000001\ttoo many digits\n",
      "1\tok\n1\trepeated\n",
      "1\tunknown \\q escape\n",
      "1\ttrailing backslash\\",
      "1\tbad utf-8 \xC3\n",
      "1\toverlong \xC0\xAF\n",
      " 1\tblank before id\n",
  };
  for (std::string_view b : bad) EXPECT_FALSE(kr::ParseResourceFile(b)) << b;
}

TEST(ResourceParser, FormatResourceLineReadsBack) {
  const KRString texts[] = {u"", u"a\tb", u"x\r\ny", u"back\\slash", u"\u00e9 %s %d"};
  for (const KRString& t : texts) {
    // FormatResourceLine adds no line end, so it is appended here. Tabs, line ends and backslashes
    // must be escaped, or the text would break its own line.
    auto table = kr::ParseResourceFile(kr::FormatResourceLine(7, t) + "\n");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at(7), t);
  }
}

TEST(ResourceParser, ShippedFileHoldsTheBuiltInTable) {
  std::ifstream in(std::string(KRTEST_SOURCE_DIR) + "/src/frame/KRCoreMSSQL_Res.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto table = kr::ParseResourceFile(bytes);
  ASSERT_TRUE(table);
  // The file and the compiled-in table hold the same texts twice, so a change to one has to be
  // made to the other.
  EXPECT_EQ(*table, kr::BuiltInResourceTable());
}

TEST(ResourceParser, BuiltInTableHoldsTheMessageIds) {
  const auto& t = kr::BuiltInResourceTable();
  for (int id : {102, 103, 104, 105, 110, 111, 120, 121, 122, 130, 131, 132, 200, 201}) EXPECT_EQ(t.count(id), 1u) << id;
  // The trailing blank belongs to the text.
  EXPECT_EQ(t.at(122), u"MSSQL server version is incorrect! ");
  EXPECT_EQ(t.at(132), u"Can't drop foreign key: wrong MSSQL server version. ");
}

// Module state is process-wide; each test sets it up from a known point.
class Module : public ::testing::Test {
 protected:
  // Unloads the table so the next test starts without texts. The path of the last folder stays
  // set.
  void TearDown() override { KRMSSQLDestroy(); }
  krtest::TempDir dir;
  KRString Folder() const { return kr::FromUtf8(dir.path().string()); }
  void WriteResources(std::string_view bytes) { WriteFile(dir.path() / "KRCoreMSSQL_Res.txt", bytes); }
};

TEST_F(Module, FolderWithResourceFileLoadsIt) {
  WriteResources("111\tUnbekannter Fehler.\n200\tJa\n");
  EXPECT_EQ(KRMSSQLInit(Folder()), 1);
  EXPECT_EQ(kr::ResourcePath(), Folder() + u"/KRCoreMSSQL_Res.txt");
  EXPECT_EQ(kr::LoadResString(111), u"Unbekannter Fehler.");
  EXPECT_EQ(kr::LoadResString(200), u"Ja");
  EXPECT_EQ(kr::LoadResString(201), u"");  // missing id
}

TEST_F(Module, FolderWithoutResourceFileUnloadsAndGivesEmptyTexts) {
  WriteResources("111\tfirst\n");
  ASSERT_EQ(KRMSSQLInit(Folder()), 1);
  krtest::TempDir empty;
  // A failed init does not fall back on the table loaded before: the text of 111 is gone
  // afterwards.
  EXPECT_EQ(KRMSSQLInit(kr::FromUtf8(empty.path().string())), 0);
  EXPECT_EQ(kr::LoadResString(111), u"");
}

TEST_F(Module, MalformedResourceFileGivesZeroAndEmptyTexts) {
  // The first line is well formed, but the second has no tab, so 111 is not loaded either.
  WriteResources("111\tok\nbroken line\n");
  EXPECT_EQ(KRMSSQLInit(Folder()), 0);
  EXPECT_EQ(kr::LoadResString(111), u"");
  // A folder that is a file, or a resource "file" that is a folder.
  std::filesystem::create_directory(dir.path() / "sub");
  // The name is found but is a folder, which must count as a failed load.
  std::filesystem::create_directory(dir.path() / "sub" / "KRCoreMSSQL_Res.txt");
  EXPECT_EQ(KRMSSQLInit(Folder() + u"/sub"), 0);
}

TEST_F(Module, EmptyFolderReloadsFromTheLastFolder) {
  WriteResources("111\tfirst\n");
  ASSERT_EQ(KRMSSQLInit(Folder()), 1);
  WriteResources("111\tsecond\n");
  // An empty folder name means the last folder. The file was rewritten in between, so getting the
  // second text proves it was read again.
  EXPECT_EQ(KRMSSQLInit(u""), 1);
  EXPECT_EQ(kr::LoadResString(111), u"second");
  EXPECT_EQ(kr::ResourcePath(), Folder() + u"/KRCoreMSSQL_Res.txt");
}

TEST_F(Module, DestroyUnloadsAndKeepsThePath) {
  WriteResources("111\tfirst\n");
  ASSERT_EQ(KRMSSQLInit(Folder()), 1);
  KRMSSQLDestroy();
  EXPECT_EQ(kr::LoadResString(111), u"");
  EXPECT_EQ(kr::ResourcePath(), Folder() + u"/KRCoreMSSQL_Res.txt");
  KRMSSQLDestroy();  // without a loaded table: nothing changes
  // Works after two destroys because the path outlives the table.
  EXPECT_EQ(KRMSSQLInit(u""), 1);
  EXPECT_EQ(kr::LoadResString(111), u"first");
}

TEST_F(Module, GetVerIsAlwaysEmpty) {
  EXPECT_EQ(KRMSSQLGetVer(), u"");
  WriteResources("111\tx\n");
  ASSERT_EQ(KRMSSQLInit(Folder()), 1);
  EXPECT_EQ(KRMSSQLGetVer(), u"");
}

TEST_F(Module, BrokenTemplateInAResourceFileGivesAnEmptyMessage) {
  // The arguments come as number, then text, so %s meets the 5. KRFormat throws on such a
  // mismatch; here the caller gets an empty text instead.
  WriteResources("102\tError %s: %d\n");  // placeholders swapped
  ASSERT_EQ(KRMSSQLInit(Folder()), 1);
  EXPECT_EQ(kr::FormatResString(102, 5, KRString(u"m")), u"");
}

}  // namespace
