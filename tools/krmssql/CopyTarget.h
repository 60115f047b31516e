#pragma once

// The target of the copy, script or server: the connection that keeps the
// last statement sent, the catalog view of a created table, and what a
// replacing or continued copy asks of the target.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Copy.h"
#include "CopyInternals.h"
#include "ScriptProvider.h"
#include "connection/KRAdo.h"

namespace krtool {

// ---------------------------------------------------------------------------
// The last statement each thread sent, for the failed-statement file.

extern thread_local KRString t_lastStatement;

// A statement sent while a failure is being handled (the cursor's clean-up,
// such as SET IDENTITY_INSERT .. OFF) must not hide the statement that failed.
void Remember(KRString text);
// Whether the calling thread is handling a failure (its clean-up statements are not remembered).
bool HandlingFailure();

class LoggedConnection : public kr::ado::Connection {
 public:
  explicit LoggedConnection(kr::ado::ConnectionPtr inner) : inner_(std::move(inner)) {}
  void SetMode(int mode) override { inner_->SetMode(mode); }
  void SetConnectionTimeout(int s) override { inner_->SetConnectionTimeout(s); }
  void SetCommandTimeout(int s) override { inner_->SetCommandTimeout(s); }
  void SetCursorLocation(int l) override { inner_->SetCursorLocation(l); }
  void Open(const KRString& cs, const KRString& u, const KRString& p, int o) override { inner_->Open(cs, u, p, o); }
  void Close() override { inner_->Close(); }
  int GetState() override { return inner_->GetState(); }
  KRString GetDefaultDatabase() override { return inner_->GetDefaultDatabase(); }
  void SetDefaultDatabase(const KRString& name) override {
    Remember(u"USE " + kr::QuoteIdentifier(name));
    inner_->SetDefaultDatabase(name);
  }
  std::unique_ptr<kr::ado::Rows> ExecuteRows(const KRString& text, int options) override {
    Remember(text);
    return inner_->ExecuteRows(text, options);
  }
  std::unique_ptr<kr::ado::Rows> OpenRows(const KRString& source, int c, int l, int o, int loc) override {
    Remember(source);
    return inner_->OpenRows(source, c, l, o, loc);
  }
  std::unique_ptr<kr::ado::Rows> ExecuteCommand(const kr::ado::Command& command, int options) override {
    // The values are written into the text only for a command that fails
    // (every batch of rows is a command); a failure after a command that ran
    // names no statement the server refused.
    const bool remember = !HandlingFailure();
    if (remember) t_lastStatement.clear();
    try {
      return inner_->ExecuteCommand(command, options);
    } catch (...) {
      if (remember) {
        try {
          t_lastStatement = CommandWithLiterals(command);
        } catch (const kr::ado::ComError&) {
          t_lastStatement = command.GetCommandText();
        }
      }
      throw;
    }
  }

 private:
  kr::ado::ConnectionPtr inner_;
};

class LoggingProvider : public kr::ado::Provider {
 public:
  explicit LoggingProvider(std::shared_ptr<kr::ado::Provider> inner) : inner_(std::move(inner)) {}
  kr::ado::ConnectionPtr CreateConnection() override {
    kr::ado::ConnectionPtr c = inner_->CreateConnection();
    if (!c) return c;
    return kr::ado::ConnectionPtr(std::make_shared<LoggedConnection>(c));
  }
  kr::ado::RecordsetPtr CreateRecordset() override { return inner_->CreateRecordset(); }
  kr::ado::CommandPtr CreateCommand() override { return inner_->CreateCommand(); }
  kr::ado::ParameterPtr CreateParameter() override { return inner_->CreateParameter(); }

 private:
  std::shared_ptr<kr::ado::Provider> inner_;
};

// Installs a provider for the copy and puts the previous one back.
class ProviderScope {
 public:
  explicit ProviderScope(std::shared_ptr<kr::ado::Provider> p) : previous_(kr::ado::GetProvider()) {
    kr::ado::SetProvider(std::move(p));
  }
  ~ProviderScope() { kr::ado::SetProvider(previous_); }
  ProviderScope(const ProviderScope&) = delete;
  ProviderScope& operator=(const ProviderScope&) = delete;

 private:
  std::shared_ptr<kr::ado::Provider> previous_;
};

// The catalog view of a created table (for the script target and tests).
CatalogTable CatalogOf(CKRTableInfo* info, const KRString& schema);

// One batch that drops every foreign key referencing the given tables.
// generation 2000: through the system tables of that generation.
KRString DropReferencingKeys(const std::vector<KRString>& tables, const KRString& schema, int generation);

// The first row of a query on the target as texts ("" for NULL); empty when
// there is no row.
std::vector<std::string> QueryRow(CKRDatabaseConnection* connection, const KRString& statement);

// What a continued copy finds of a table already on the target.
void FindResumePoint(CKRDatabaseConnection* connection, TablePlan& tp, const KRString& schema);

// An index statement that a continued copy sends only where the index is missing.
KRString UnlessIndexExists(const KRString& statement, CKRIndexInfo* index, const KRString& schema,
                           const KRString& table);

struct StageStop;

// Creates every table (parents first) with the unique indexes filtered for
// NULLs, or, continuing, only those missing; each created table goes to the
// script's catalog and to onCreated.
std::optional<StageStop> CreateTables(CKRDatabaseConnection* connection, CKRTableSet* tableSet, Plan& plan,
                                     const KRString& schema, ScriptCatalog* catalog,
                                     const std::function<void(const CatalogTable&)>& onCreated);

// Tables the target has already: refused, found for continuing (--resume) or
// dropped with the keys that reference them (--replace); a script with
// --replace drops whatever of its tables the server it runs on has.
void PrepareTarget(const CopyOptions& o, bool script, CKRDatabaseConnection* connection, CKRTableSet* tableSet,
                   Plan& plan, const KRString& schema);

}  // namespace krtool
