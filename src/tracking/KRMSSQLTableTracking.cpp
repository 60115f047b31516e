// The change-tracking operations of the live SQL Server table.

#include <memory>

#include "catalog/KRMSSQLTable.h"
#include "frame/KRMSSQLException.h"
#include "model/KRTableInfo.h"
#include "types/KRMSSQLTableInfo.h"
#include "tracking/KRTrackingTriggers.h"

namespace {

// A description of its own, the columns and indexes as the table holds them
// now: the one the host holds stays valid.
std::unique_ptr<CKRMSSQLTableInfo> Described(CKRMSSQLTable& table) {
  std::unique_ptr<CKRMSSQLTableInfo> info = table.BuildTableInfo();
  if (info == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  return info;
}

void SendTrigger(CKRMSSQLTable& table, kr::TriggerKind kind, const KRString& name, int alter) {
  kr::SendTrackingTrigger(kind, table.GetMSSQLConnection(), *Described(table), table.GetSchema(),
                          table.GetTableName(), name, alter);
}

}  // namespace

int CKRMSSQLTable::IsExistTrigger(KRString& name) {
  return kr::TrackingTriggerExists(GetMSSQLConnection(), GetSchema(), name);
}

void CKRMSSQLTable::CreateInsertTrigger(KRString& name, int alter) {
  SendTrigger(*this, kr::TriggerKind::Insert, name, alter);
}

void CKRMSSQLTable::CreateUpdateTrigger(KRString& name, int alter) {
  SendTrigger(*this, kr::TriggerKind::Update, name, alter);
}

void CKRMSSQLTable::CreateDeleteTrigger(KRString& name, int alter) {
  SendTrigger(*this, kr::TriggerKind::Delete, name, alter);
}

// The statement tests for the trigger first, so dropping an absent one is no error.
void CKRMSSQLTable::DropTrigger(KRString& name) { kr::DropTrackingTrigger(GetMSSQLConnection(), GetSchema(), name); }

KRString CKRMSSQLTable::GetPKData(KRString alias) { return kr::TrackedKeyExpression(*Described(*this), alias); }

KRString CKRMSSQLTable::GetPKFieldsWhere() { return kr::TrackedKeyPairing(*Described(*this)); }

// Queries the server on each call: a host clock 5 seconds ahead gives DATEADD(second, 5,
// getdate()).
KRString CKRMSSQLTable::GetDiffDateTime() { return kr::TimeMarkExpression(GetMSSQLConnection()); }

KRString CKRMSSQLTable::GetFullHistoryTableName() { return kr::HistoryTableName(GetSchema()); }
