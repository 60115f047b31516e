#pragma once

// A scripted stand-in for a SQL Server behind the data-access interface: it
// records every statement it receives, answers from result sets a test
// scripts, keeps a current database and injects errors.

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "connection/KRAdo.h"

namespace krtest {

// A scripted result. A result without fields stands for a statement that
// returns no rows (a closed recordset); one with fields but no rows is an open,
// empty recordset.
struct ResultSet {
  std::vector<kr::ado::FieldInfo> fields;
  std::vector<std::vector<kr::ado::Variant>> rows;

  // Fields typed adVarWChar.
  static ResultSet Columns(std::initializer_list<KRString> names);
  // Appends a row; it must hold one value per field.
  ResultSet& Row(std::initializer_list<kr::ado::Variant> values);
  // Appends a row of texts, each value VT_BSTR.
  ResultSet& TextRow(std::initializer_list<KRString> values);
};

// One thing the server received.
struct Statement {
  enum Kind { Execute, Open, Command } kind = Execute;
  // The batch text; for a table open the table name, for a stored procedure its name.
  KRString text;
  int options = 0;
  int cursorType = kr::ado::adOpenForwardOnly;
  int lockType = kr::ado::adLockReadOnly;
  int cursorLocation = kr::ado::adUseServer;
  // adCmdText, adCmdTable, adCmdStoredProc or adCmdUnknown.
  int commandType = kr::ado::adCmdText;
  // The current database when it arrived.
  KRString database;
  // Copies, for commands.
  std::vector<kr::ado::Parameter> parameters;
};

// The corpus file every distinct statement of the test run is appended to
// (KRTEST_TSQL_CORPUS, else tsql-corpus.sql in the build folder).
KRString CorpusPath();

// A row removed through Recordset::Delete of a recordset opened for change.
struct Deletion {
  KRString source;  // the table name or statement the recordset was opened on
  std::vector<kr::ado::Variant> row;
};

// Installs itself as the provider for its lifetime. Connections it creates
// share one server state: statements, rules and the current database.
//
// Rules: a statement is answered by the last exact-text rule for its text,
// else by the first predicate rule (in the order added) that accepts it, else
// it succeeds with no rows. A table open (adCmdTable) is matched on the table
// name. "USE name" switches the current database. Every server-side result,
// whatever cursor type was asked, reads forward only and does not know its
// record count (-1), as the ODBC layer's; client-side results are buffered.
class FakeServer : public kr::ado::Provider {
 public:
  FakeServer();
  ~FakeServer() override;
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Scripting.
  void On(KRString exactText, ResultSet result);
  void OnMatch(std::function<bool(const KRString&)> pred, ResultSet result);
  void Fail(KRString exactText, kr::ado::HRESULT hr, KRString description);
  void FailMatch(std::function<bool(const KRString&)> pred, kr::ado::HRESULT hr, KRString description);
  // The row count Connection::ExecuteCounted answers for a statement (last
  // exact rule, else the first predicate rule); without a rule -1, as a
  // driver answers when the server does not say.
  void Affect(KRString exactText, int64_t rows);
  void AffectMatch(std::function<bool(const KRString&)> pred, int64_t rows);
  // Connection::Open fails with this error (after recording what it was given).
  void FailOpen(kr::ado::HRESULT hr, KRString description);
  // The chosen creations return empty handles (E_POINTER on first use).
  void FailCreate(bool connection, bool recordset, bool command, bool parameter);

  // Databases. With none registered, every name is accepted.
  void AddDatabase(KRString name);
  void SetCurrentDatabase(KRString name);
  KRString CurrentDatabase() const;

  // What the connections were given.
  bool IsOpen() const;  // some connection of this server is open
  const KRString& ConnectionString() const;
  const KRString& User() const;
  const KRString& Password() const;
  int OpenCount() const;  // successful Connection::Open calls

  // What arrived.
  const std::vector<Statement>& Statements() const;
  std::vector<KRString> Texts() const;
  const std::vector<Deletion>& Deletions() const;
  void ClearLog();  // forgets statements and deletions

  // Marks a statement the test sends on purpose although SQL Server would
  // refuse it (call before sending it), so the grammar check of the corpus
  // expects the grammar to reject it.
  void ExpectInvalid(KRString exactText);

  // Provider.
  kr::ado::ConnectionPtr CreateConnection() override;
  kr::ado::RecordsetPtr CreateRecordset() override;
  kr::ado::CommandPtr CreateCommand() override;
  kr::ado::ParameterPtr CreateParameter() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<kr::ado::Provider> previous_;
};

}  // namespace krtest
