#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "model/KRClassFactory.h"

namespace krtest {

// The host's class factory for tests: each Make* call is logged and answered
// by the matching hook; a hook left empty answers nullptr (for classes not
// built yet). Later tests set the hooks to the library's factories, e.g.
//   factory.makeFieldInfo = [](DBTypes) { CKRFieldInfo* f = nullptr; GetDBFieldInfo(&f); return f; };
class TestClassFactory : public CKRClassFactory {
 public:
  enum class Kind { Object, TableInfo, QueryInfo, FieldInfo, IndexInfo, ForeignKeyInfo, FilterInfo, FilterItemInfo };
  struct Call {
    Kind kind;
    DBTypes type;
    bool operator==(const Call&) const = default;
  };

  void* MakeObject(DBTypes type, int32_t) override {
    calls.push_back({Kind::Object, type});
    return nullptr;
  }
  CKRTableInfo* MakeTableInfo(DBTypes type) override { return Make(Kind::TableInfo, makeTableInfo, type); }
  CKRQueryInfo* MakeQueryInfo(DBTypes type) override { return Make(Kind::QueryInfo, makeQueryInfo, type); }
  CKRFieldInfo* MakeFieldInfo(DBTypes type) override { return Make(Kind::FieldInfo, makeFieldInfo, type); }
  CKRIndexInfo* MakeIndexInfo(DBTypes type) override { return Make(Kind::IndexInfo, makeIndexInfo, type); }
  CKRForeignKeyInfo* MakeForeignKeyInfo(DBTypes type) override {
    return Make(Kind::ForeignKeyInfo, makeForeignKeyInfo, type);
  }
  CKRFilterInfo* MakeFilterInfo(DBTypes type) override { return Make(Kind::FilterInfo, makeFilterInfo, type); }
  CKRFilterItemInfo* MakeFilterItemInfo(DBTypes type) override {
    return Make(Kind::FilterItemInfo, makeFilterItemInfo, type);
  }

  std::function<CKRTableInfo*(DBTypes)> makeTableInfo;
  std::function<CKRQueryInfo*(DBTypes)> makeQueryInfo;
  std::function<CKRFieldInfo*(DBTypes)> makeFieldInfo;
  std::function<CKRIndexInfo*(DBTypes)> makeIndexInfo;
  std::function<CKRForeignKeyInfo*(DBTypes)> makeForeignKeyInfo;
  std::function<CKRFilterInfo*(DBTypes)> makeFilterInfo;
  std::function<CKRFilterItemInfo*(DBTypes)> makeFilterItemInfo;

  // Every call in order, with the DBTypes value passed.
  std::vector<Call> calls;

 private:
  template <typename T>
  T* Make(Kind kind, const std::function<T*(DBTypes)>& hook, DBTypes type) {
    calls.push_back({kind, type});
    return hook ? hook(type) : nullptr;
  }
};

}  // namespace krtest
