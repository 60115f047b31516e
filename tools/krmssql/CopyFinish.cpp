/*
 * Runs the stages that follow the loading of rows: late indexes, identity values, deferred foreign
 * keys and views, each walking the plan in its order. A refusal by the server arrives as a
 * CKRException and becomes a StageStop that ends the stage, while a runtime_error about an
 * unexpected library object leaves the function as an exception. An empty result means the stage
 * went through. The stages clear t_lastStatement before sending, so that a stop does not report a
 * statement from an earlier step.
 */
#include "CopyFinish.h"

#include "CopyTarget.h"
#include "query/KRMSSQLQueryInfo.h"
#include "views/KRMSSQLQuery.h"

namespace krtool {

namespace {

KRString Qualified(const FinishContext& c, const TablePlan& tp) {
  return kr::QuoteIdentifier(c.schema) + u"." + kr::QuoteIdentifier(tp.info->GetName());
}

// Call this in the catch block, on the thread that sent the statement, because t_lastStatement is
// kept per thread.
StageStop StopAt(size_t table, const std::string& what, CKRException& e) {
  return StageStop{static_cast<long>(table), what, U8(e.GetErrMessage()), t_lastStatement};
}

}  // namespace

std::optional<StageStop> AddLateIndexes(const FinishContext& c, Plan& plan) {
  for (size_t i = 0; i < plan.tables.size(); ++i) {
    try {
      for (CKRIndexInfo* index : plan.tables[i].lateIndexes) {
        auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(index);
        if (sqlIndex == nullptr) throw std::runtime_error("the library gave an index of another system");
        t_lastStatement.clear();
        KRString statement = kr::Trim(sqlIndex->CreateCommandIndex(c.schema));
        // On a resumed copy the index may stand already, and the plain statement would then fail
        // on its name.
        if (c.resume) statement = UnlessIndexExists(statement, index, c.schema, plan.tables[i].info->GetName());
        c.connection->RunSQL(statement);
      }
    } catch (CKRException& e) {
      return StopAt(i, "creating an index failed: ", e);
    }
  }
  return std::nullopt;
}

std::optional<StageStop> ReseedIdentities(const FinishContext& c, Plan& plan) {
  for (size_t i = 0; i < plan.tables.size(); ++i) {
    const TablePlan& tp = plan.tables[i];
    if (tp.reseed < 0) continue;
    try {
      t_lastStatement.clear();
      // CHECKIDENT takes the last used value, not the next one: with rows up to 100 and a reseed
      // of 120, the next insert gets 121 at an increment of 1. The name is quoted as an identifier
      // and then escaped as a literal, since it travels inside a string.
      c.connection->RunSQL(u"DBCC CHECKIDENT (N'" + kr::EscapeLiteral(Qualified(c, tp)) + u"', RESEED, " +
                           kr::FromUtf8(std::to_string(tp.reseed)) + u")");
    } catch (CKRException& e) {
      return StopAt(i, "setting the identity's next value failed: ", e);
    }
  }
  return std::nullopt;
}

std::optional<StageStop> AddDeferredKeys(const FinishContext& c, Plan& plan) {
  for (size_t i = 0; i < plan.tables.size(); ++i) {
    TablePlan& tp = plan.tables[i];
    if (tp.deferredKeys.empty()) continue;
    Table table;
    Check(GetDBTable(&table.p), "a live table");
    try {
      table->Create(c.tableSet, tp.info->GetName(), c.schema, 1);
      for (CKRForeignKeyInfo* key : tp.deferredKeys) {
        t_lastStatement.clear();
        // A continued copy may find the key made already.
        if (c.resume) {
          // The key is looked up by its name and its table; a count other than 0 skips it, as
          // adding it twice would fail.
          const auto made = QueryRow(c.connection, u"SELECT COUNT(*) FROM sys.foreign_keys WHERE name = N'" +
                                                       kr::EscapeLiteral(key->GetName()) +
                                                       u"' AND parent_object_id = OBJECT_ID(N'" +
                                                       kr::EscapeLiteral(Qualified(c, tp)) + u"')");
          if (!made.empty() && made[0] != "0") continue;
        }
        if (tp.uncheckedKeys.count(key)) {
          // Rows that reference nothing stay: the key is not checked against them.
          auto* sqlTable = dynamic_cast<CKRMSSQLTable*>(table.get());
          auto* sqlKey = dynamic_cast<CKRMSSQLForeignKeyInfo*>(key);
          if (sqlTable == nullptr || sqlKey == nullptr) throw std::runtime_error("the library gave a key of another system");
          const KRString statement = sqlTable->AddForeignKeyStatement(*sqlKey, c.schema, true);
          if (statement.empty()) throw std::runtime_error("the library cannot write the key " + U8(key->GetName()));
          c.connection->RunSQL(statement);
          continue;
        }
        // Zero is a failure reported without an exception; it is raised here so that the key is
        // not silently left out.
        if (table->AddForeignKeyEx(key, 0) == 0) throw std::runtime_error("the server did not add " + U8(key->GetName()));
      }
    } catch (CKRException& e) {
      return StopAt(i, "adding a foreign key failed: ", e);
    }
  }
  return std::nullopt;
}

std::optional<StageStop> MakeViews(const FinishContext& c, Plan& plan) {
  // Through the library's view objects, once their tables are full.
  for (const auto& [name, select] : plan.views) {
    CKRQueryInfo* description = nullptr;
    Check(GetDBQueryInfo(&description), "a view description");
    CKRQuery* view = nullptr;
    const int32_t made = GetDBQuery(description, &view);
    // Freed before the result is checked, so that a failed GetDBQuery does not leak the
    // description.
    FreeDBQueryInfo(&description);  // the view keeps a copy
    Check(made, "a view");
    // Returns the view at the end of each pass, also when the cast or the server fails.
    struct Release {
      CKRQuery*& v;
      ~Release() { FreeDBQuery(&v); }
    } release{view};
    auto* sqlView = dynamic_cast<CKRMSSQLQuery*>(view);
    if (sqlView == nullptr) throw std::runtime_error("the library gave a view of another system");
    try {
      t_lastStatement.clear();
      sqlView->Create(c.connection, W(name), W(select));
      view->SetDBConnection(c.connection);
      view->Write();
    } catch (CKRException& e) {
      return StageStop{-1, "at the view " + name + ": ", U8(e.GetErrMessage()), t_lastStatement};
    }
  }
  return std::nullopt;
}

}  // namespace krtool
