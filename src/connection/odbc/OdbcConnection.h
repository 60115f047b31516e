#pragma once

// The ODBC connection behind kr::ado::Connection.

#include <memory>

#include "connection/KRAdo.h"
#include "connection/odbc/OdbcRows.h"

namespace kr::odbc {

// A table name as written: up to four parts, each bare or in brackets.
struct TableName {
  std::vector<KRString> parts;  // unquoted, last is the table
  bool wellFormed = true;       // false: the whole text was taken as one name
  // The parts bracketed and joined by '.'.
  KRString Quoted() const;
};
// Reads "[db].[dbo].[t]", "dbo.t", "t"; a text that is not such a name is
// taken whole as one table name (so it can never become other SQL).
TableName ParseTableName(KRStringView text);

// The statement for a stored-procedure command: "EXEC [name] ?, ?" for a
// procedure name, the text itself for anything else.
KRString ProcedureCall(const KRString& text, size_t parameters);

class OdbcConnection : public kr::ado::Connection {
 public:
  OdbcConnection();
  ~OdbcConnection() override;

  // An OLE DB connection string as the settings build it; or an ODBC string
  // that begins with Driver= or DSN=, used as it is.
  void Open(const KRString& connectionString, const KRString& user, const KRString& password, int options) override;
  void Close() override;
  int GetState() override;
  KRString GetDefaultDatabase() override;
  void SetDefaultDatabase(const KRString& name) override;

  std::unique_ptr<kr::ado::Rows> ExecuteRows(const KRString& text, int options) override;
  int64_t ExecuteCounted(const KRString& text) override;
  std::unique_ptr<kr::ado::Rows> OpenRows(const KRString& source, int cursorType, int lockType, int options,
                                          int cursorLocation) override;
  std::unique_ptr<kr::ado::Rows> ExecuteCommand(const kr::ado::Command& command, int options) override;

  // Primary-key look-ups made since Open (0 when closed).
  int PrimaryKeyLookups() const { return session_ ? session_->primaryKeyLookups : 0; }
  // Statements prepared by commands kept for their next run, since Open (0 when closed).
  int StatementsPrepared() const { return session_ ? session_->statementsPrepared : 0; }

 private:
  SQLHDBC dbc() const;
  StmtHandle NewStatement();
  // Runs text (with its parameters bound already) and turns the results into rows.
  std::unique_ptr<kr::ado::Rows> Results(StmtHandle stmt, SQLRETURN rc, int options, int cursorLocation,
                                         std::vector<ColumnPlan>* plans = nullptr);
  // The columns that identify a row: the primary key when the result holds
  // all of it, else every column that compares by value (with requireBase,
  // only columns the driver names a base column for).
  static std::vector<size_t> KeyColumns(const std::shared_ptr<Session>& session, int timeout, const TableName& table,
                                        const std::vector<ColumnPlan>& plans, bool requireBase);
  // Lets rows delete their current row; the key is looked up on the first
  // delete, so results that are only read cost no catalog call.
  void SetDeleter(CompactRows& rows, const TableName& table, const std::vector<ColumnPlan>& plans,
                  bool requireBase);
  // Deletes the one server row that row identifies; refuses (and deletes
  // nothing) when it matches none or several.
  static void DeleteRow(const std::shared_ptr<Session>& session, int timeout, const TableName& table,
                        const std::vector<ColumnPlan>& plans, const std::vector<size_t>& keys,
                        const kr::ado::BufferedRows::Row& row);

  // Runs a prepared command that returns no rows on the statement kept for
  // its text: prepared the first time, its parameters bound again only where
  // a value needs another buffer or declaration.
  void RunKept(const KRString& text, const std::vector<kr::ado::ParameterPtr>& parameters);

  std::shared_ptr<Session> session_;
};

}  // namespace kr::odbc
