/*
 * Saves statements with SaveErrQuery and reads the files back to check their folder, name and
 * bytes. The target folder follows from XDG_DOCUMENTS_DIR or, failing that, HOME. Both belong to
 * the whole process, so the fixture saves them before each test, points the first into a temporary
 * directory and puts both back afterwards. The remaining tests cover names that could leave the
 * folder and the two ways in which saving can fail.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "frame/KRModule.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Points the documents folder into a temporary directory for the test.
class ErrQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("XDG_DOCUMENTS_DIR", xdg_);
    Save("HOME", home_);
    // The folder is named but not created; SaveErrQuery has to make it together with its
    // subfolder.
    setenv("XDG_DOCUMENTS_DIR", docs().c_str(), 1);
  }
  void TearDown() override {
    Restore("XDG_DOCUMENTS_DIR", xdg_);
    Restore("HOME", home_);
  }
  // Copies the value, because the pointer from getenv may become invalid with the next setenv. An
  // unset variable leaves the slot empty.
  static void Save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  // A variable that was unset is removed again, since an empty value is not the same as none.
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot)
      setenv(name, slot->c_str(), 1);
    else
      unsetenv(name);
  }
  std::string docs() const { return (dir.path() / "docs").string(); }
  fs::path folder() const { return fs::path(docs()) / "PlovexErrQuery"; }
  static std::string Read(const fs::path& p) {
    // Binary mode keeps the line ends and zero bytes of the UTF-16 text as they are.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Low byte first: U+00E9 becomes E9 00. No byte order mark is added, so the comparisons also
  // prove that the file has none.
  static std::string Utf16le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  }

  krtest::TempDir dir;
  CKRMSSQLDatabaseConnectionInfo settings;
  std::optional<std::string> xdg_, home_;
};

TEST_F(ErrQuery, TwoCallsAppendToOneUtf16File) {
  settings.SaveErrQuery(u"Orders", u"INSERT INTO [t] VALUES (N'\u00e9')");
  settings.SaveErrQuery(u"Orders", u"DELETE FROM [t]");
  const fs::path file = folder() / "Orders.txt";
  ASSERT_TRUE(fs::exists(file));
  // Each statement is followed by an empty line, and the second call must not overwrite the first.
  EXPECT_EQ(Read(file), Utf16le(u"INSERT INTO [t] VALUES (N'\u00e9')\r\n\r\nDELETE FROM [t]\r\n\r\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(ErrQuery, HomeDocumentsWhenNoXdgFolder) {
  unsetenv("XDG_DOCUMENTS_DIR");
  setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(kr::DocumentsFolder(), (dir.path() / "Documents").string());
  settings.SaveErrQuery(u"q", u"SELECT 1");
  EXPECT_EQ(Read(dir.path() / "Documents" / "PlovexErrQuery" / "q.txt"), Utf16le(u"SELECT 1\r\n\r\n"));
}

// A relative XDG_DOCUMENTS_DIR is invalid and ignored: the statement goes to
// the home folder's Documents, never below the current folder.
TEST_F(ErrQuery, RelativeXdgFolderIsIgnored) {
  // "~/Documents" belongs here as well: the tilde is expanded by a shell, not in an environment
  // variable.
  const char* const relative[] = {"relative/docs", "./docs", "~/Documents", "docs"};
  const fs::path cwd = fs::current_path();
  fs::create_directories(dir.path() / "work");
  // The current folder is an empty one, so a relative path that was used after all would leave
  // something in it.
  fs::current_path(dir.path() / "work");
  setenv("HOME", dir.path().c_str(), 1);
  for (const char* xdg : relative) {
    setenv("XDG_DOCUMENTS_DIR", xdg, 1);
    EXPECT_EQ(kr::DocumentsFolder(), (dir.path() / "Documents").string()) << xdg;
    settings.SaveErrQuery(u"q", u"SELECT 1");
  }
  // The current folder belongs to the process too, and it must not stay inside the temporary
  // directory.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(dir.path() / "Documents" / "PlovexErrQuery" / "q.txt"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
}

TEST_F(ErrQuery, HostileNamesStayInsideTheFolder) {
  // Separators, colons and control characters each become one underscore, and a pair of dots
  // becomes two. So "../escape" gives "__", "_" and "escape", while "..." keeps its third dot,
  // which then stands before ".txt". Blanks are kept.
  struct {
    const char16_t* name;
    const char* file;
  } cases[] = {
      {u"../escape", "___escape.txt"},
      {u"..", "__.txt"},
      {u"a/b\\c", "a_b_c.txt"},
      {u"C:evil", "C_evil.txt"},
      {u"line\nbreak\x01", "line_break_.txt"},
      {u"/etc/passwd", "_etc_passwd.txt"},
      {u"...", "__..txt"},
      {u"plain name", "plain name.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kr::ToUtf8(kr::SafeFileName(c.name)) + ".txt", c.file);
    settings.SaveErrQuery(c.name, u"x");
    EXPECT_TRUE(fs::exists(folder() / c.file)) << c.file;
  }
  // Nothing was written next to the folder or above it.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path().parent_path(), folder()) << entry.path();
    }
  }
}

TEST_F(ErrQuery, FolderThatCannotBeMadeThrowsPlainText) {
  // A plain file stands where the documents folder should be, so no folder can be created below
  // it, whatever rights the test runs with.
  std::ofstream(dir.path() / "file").put('x');
  setenv("XDG_DOCUMENTS_DIR", (dir.path() / "file").c_str(), 1);
  // What is thrown is the KRString itself; an exception of any other type would pass the handler
  // and fail the test.
  try {
    settings.SaveErrQuery(u"q", u"x");
    FAIL() << "no exception";
  } catch (const KRString& text) {
    EXPECT_EQ(text, u"Error create PlovexErrQuery folder.");
  }
}

TEST_F(ErrQuery, FileThatCannotBeOpenedIsSkippedSilently) {
  fs::create_directories(folder() / "blocked.txt");  // a folder where the file would be
  // Unlike a folder that cannot be made, a file that cannot be opened raises nothing.
  EXPECT_NO_THROW(settings.SaveErrQuery(u"blocked", u"x"));
}

}  // namespace
