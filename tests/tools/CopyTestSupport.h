// Support shared by the tests that run `krmssql copy` into a script: reading
// the script back, adding its batches to the statement corpus, the fixture
// that gives each test its own key file and documents folder, and source
// values for the type-choice tables.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "ScriptProvider.h"
#include "SqliteSource.h"
#include "TypeChoice.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace kr::test {

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The script's batches go to the statement corpus, which the grammar check
// of the test suite reads.
inline void AddToCorpus(const std::string& script) {
  int fd = ::open(kr::ToUtf8(krtest::CorpusPath()).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::flock(fd, LOCK_EX);
  size_t done = 0;
  while (done < script.size()) {
    ssize_t n = ::write(fd, script.data() + done, script.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

// The server's catalog answers the column query of each created table.
inline krtest::ResultSet ColumnsResult(const krtool::CatalogTable& table) {
  auto rows = krtool::ScriptCatalog::ColumnRows(table);
  krtest::ResultSet r;
  r.fields = rows->Fields();
  if (rows->RecordCount() > 0) {
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
      std::vector<kr::ado::Variant> row;
      for (size_t i = 0; i < r.fields.size(); ++i) row.push_back(rows->Value(static_cast<int32_t>(i)));
      r.rows.push_back(row);
    }
  }
  return r;
}

// The statement as the server ran it: parameters in their places.
inline std::string AsRun(const krtest::Statement& s) {
  if (s.kind != krtest::Statement::Command) return kr::ToUtf8(s.text);
  kr::ado::Command command;
  command.SetCommandText(s.text);
  for (const auto& p : s.parameters) command.AppendParameter(kr::ado::ParameterPtr(std::make_shared<kr::ado::Parameter>(p)));
  return kr::ToUtf8(krtool::CommandWithLiterals(command));
}

// Each test gets its own key file and documents folder in a temporary folder.
class CopyToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KRMSSQL_KEY_FILE", (dir_.path() / "key").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (dir_.path() / "docs").c_str(), 1);
    KRMSSQLInit(u"");
  }
  void TearDown() override {
    KRMSSQLDestroy();
    unsetenv("KRMSSQL_KEY_FILE");
    unsetenv("XDG_DOCUMENTS_DIR");
  }

  krtest::TempDir dir_;
  std::ostringstream out_, err_;
};

// The choices of earlier versions: classic types, sizes fitted to the data,
// a REAL column holding other values kept as text.
inline krtool::ChoiceOptions FittedClassic() {
  krtool::ChoiceOptions o;
  o.modern = false;
  o.fitToData = true;
  o.badValues = krtool::ChoiceOptions::BadValuesAsText;
  return o;
}

inline krtool::SourceValue Int(int64_t v) {
  krtool::SourceValue s;
  s.kind = krtool::SourceValue::Integer;
  s.integer = v;
  return s;
}
inline krtool::SourceValue Real(double v) {
  krtool::SourceValue s;
  s.kind = krtool::SourceValue::Float;
  s.real = v;
  return s;
}
inline krtool::SourceValue Text(std::string_view t) {
  krtool::SourceValue s;
  s.kind = krtool::SourceValue::Text;
  s.text = t;
  s.bytes = t;
  return s;
}
inline krtool::SourceValue Bytes(std::string_view b) {
  krtool::SourceValue s;
  s.kind = krtool::SourceValue::Blob;
  s.bytes = b;
  return s;
}

}  // namespace kr::test
