// A small host of libKRCoreMSSQL.so, driving it as an application does: the
// module functions and the factories by their plain names, the objects only
// through their base classes' virtual operations.
//
//   host_linked LIBDIR          linked against the library
//   host_dlopen LIBDIR LIBFILE  loads LIBFILE with dlopen and resolves every name with dlsym
//
// LIBDIR is the folder holding the library and its message texts. Exits 0
// when every check passes; each failure is reported on standard error.

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "KRCoreMSSQL.h"

namespace {

// Counts failed checks for the whole run. Check() is the place that raises it, and each version of
// Run() turns a non-zero count into exit status 1.
int failures = 0;

// Reports and counts a failure but does not stop the run, so one start lists as many failures as
// possible. Callers that go on to dereference a pointer must therefore test it themselves after
// the check.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// Widens each char to one UTF-16 unit without decoding UTF-8, so the text passed in has to be
// ASCII.
KRString Wide(const std::string& text) { return KRString(text.begin(), text.end()); }

// The entry points a host uses, however it reached them.
struct Api {
  // The pointer types come from the header's own declarations through decltype, so a changed
  // signature shows up at compile time. decltype does not evaluate its operand, which lets the
  // dlopen build name these functions without linking against them. The null defaults mark entries
  // not yet filled in.
  decltype(&KRMSSQLInit) init = nullptr;
  decltype(&KRMSSQLDestroy) destroy = nullptr;
  decltype(&KRMSSQLGetVer) getVer = nullptr;
  decltype(&GetDBFieldInfo) getFieldInfo = nullptr;
  decltype(&FreeDBFieldInfo) freeFieldInfo = nullptr;
  decltype(&GetDBTableInfo) getTableInfo = nullptr;
  decltype(&FreeDBTableInfo) freeTableInfo = nullptr;
  decltype(&GetDBDatabaseInfo) getDatabaseInfo = nullptr;
  decltype(&FreeDBDatabaseInfo) freeDatabaseInfo = nullptr;
  decltype(&GetDBConnectInfo) getConnectInfo = nullptr;
  decltype(&FreeDBConnectInfo) freeConnectInfo = nullptr;
  decltype(&GetDBConnect) getConnect = nullptr;
  decltype(&FreeDBConnect) freeConnect = nullptr;
  decltype(&GetDBRecordQuery) getRecordQuery = nullptr;
  decltype(&FreeDBRecordQuery) freeRecordQuery = nullptr;
  decltype(&GetDBFilterInfo) getFilterInfo = nullptr;
  decltype(&FreeDBFilterInfo) freeFilterInfo = nullptr;
  decltype(&GetDBFilterItemInfo) getFilterItemInfo = nullptr;
  decltype(&FreeDBFilterItemInfo) freeFilterItemInfo = nullptr;
  decltype(&GetFieldTypeMapping) getFieldTypeMapping = nullptr;
  decltype(&FreeFieldTypeMapping) freeFieldTypeMapping = nullptr;
};

// Creates an object through a factory, lets use() drive it, and frees it;
// the factory refuses an out-parameter that holds an object already, and the
// release function a null pointer.
template <typename Base, typename Use>
void RoundTrip(const char* name, int32_t (*get)(Base**), int32_t (*release)(Base**), Use use) {
  // Starts at null because the factory is expected to take only an empty out-parameter. Base is
  // deduced from the two function pointers, so a factory paired with another type's release
  // function does not compile.
  Base* object = nullptr;
  const std::string what(name);
  Check(get(&object) == KR_S_OK && object != nullptr, (what + ": factory gives an object").c_str());
  // The check above only counts the failure; without this return, use() would dereference null.
  if (object == nullptr) return;
  // The second call gets a copy of the pointer, so the check can see both the refusal code and
  // that the pointer was left alone. The real object stays reachable through the first pointer, to
  // be used and released below.
  Base* again = object;
  Check(get(&again) == KR_E_FAIL && again == object, (what + ": factory refuses a used out-parameter").c_str());
  use(object);
  Check(release(&object) == KR_S_OK && object == nullptr, (what + ": release clears the pointer").c_str());
  // The pointer is null by now if the release before it did its work, so this call tests the
  // refusal of null and not a second release of a live object.
  Check(release(&object) == KR_E_FAIL, (what + ": release refuses a null pointer").c_str());
}

// Runs the same checks for both builds, using nothing but the pointers in api. Each of them must
// be set, since none is tested for null here. Loading the message texts comes before the first
// factory call.
void Exercise(const Api& api, const std::string& libDir) {
  // The refused folder comes first: the successful call after it then also shows that a failed
  // start does not block a later one.
  Check(api.init(Wide(libDir + "/no such folder")) == 0, "KRMSSQLInit refuses a folder without message texts");
  Check(api.init(Wide(libDir)) == 1, "KRMSSQLInit loads the message texts beside the library");
  Check(api.getVer().empty(), "KRMSSQLGetVer is empty");

  RoundTrip("GetDBFieldInfo", api.getFieldInfo, api.freeFieldInfo, [](CKRFieldInfo* field) {
    field->SetName(u"Price");
    field->SetSQLType(u"int");
    field->SetNULLable(0);
    Check(field->GetName() == u"Price", "field keeps its name");
    Check(field->GetDBType() == MSSQL, "field is an SQL Server field");
    // Only the beginning is compared, so whatever follows the type and the nullability may vary.
    // SetNULLable(0) above is what has to produce the NOT NULL part.
    Check(field->GetSQLTypeString().starts_with(u"INT NOT NULL"), "field writes its SQL Server column type");
  });
  RoundTrip("GetDBTableInfo", api.getTableInfo, api.freeTableInfo, [](CKRTableInfo* table) {
    table->SetName(u"Orders");
    Check(table->GetName() == u"Orders" && table->GetDBType() == MSSQL, "table keeps its name and type");
  });
  RoundTrip("GetDBDatabaseInfo", api.getDatabaseInfo, api.freeDatabaseInfo, [](CKRDatabaseInfo* database) {
    Check(database->GetDBType() == MSSQL, "database is an SQL Server database");
  });
  RoundTrip("GetDBConnectInfo", api.getConnectInfo, api.freeConnectInfo, [](CKRDatabaseConnectionInfo* settings) {
    settings->SetHostName(u"db.example.org");
    settings->SetHostPort(14330);
    Check(settings->GetDBType() == MSSQL, "settings are SQL Server settings");
    Check(settings->GetHostName() == u"db.example.org" && settings->GetHostPort() == 14330,
          "settings keep host and port");
  });
  // The connection is not opened: the check asks only for something the object can answer without
  // a server.
  RoundTrip("GetDBConnect", api.getConnect, api.freeConnect, [](CKRDatabaseConnection* connection) {
    Check(!connection->GetSpecialSymbols().empty(), "connection names its special symbols");
  });
  // The empty callbacks mean that only the create, refuse and release rules are checked for these
  // three types.
  RoundTrip("GetDBRecordQuery", api.getRecordQuery, api.freeRecordQuery, [](CKRRecordsetQuery*) {});
  RoundTrip("GetDBFilterInfo", api.getFilterInfo, api.freeFilterInfo, [](CKRFilterInfo*) {});
  RoundTrip("GetDBFilterItemInfo", api.getFilterItemInfo, api.freeFilterItemInfo, [](CKRFilterItemInfo*) {});

  // This factory takes a text before the out-parameter, so it does not fit RoundTrip's function
  // type and is checked by hand, without the two refusal cases.
  CKRFieldTypeMapping* mapping = nullptr;
  Check(api.getFieldTypeMapping(u"", &mapping) == KR_S_OK && mapping != nullptr, "GetFieldTypeMapping gives a map");
  if (mapping != nullptr) {
    Check(!mapping->GetTypeNames().empty(), "the type map names SQL Server's types");
    Check(api.freeFieldTypeMapping(&mapping) == KR_S_OK && mapping == nullptr, "FreeFieldTypeMapping clears the pointer");
  }
}

#ifdef HOST_LINKED

int Run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_linked LIBDIR\n");
    // Status 2 means wrong usage, which keeps it apart from 1 for failed checks.
    return 2;
  }
  Api api;
  // Taking the addresses directly makes the linker resolve each name, so an export that is gone
  // already breaks the build of this host.
  api.init = &KRMSSQLInit;
  api.destroy = &KRMSSQLDestroy;
  api.getVer = &KRMSSQLGetVer;
  api.getFieldInfo = &GetDBFieldInfo;
  api.freeFieldInfo = &FreeDBFieldInfo;
  api.getTableInfo = &GetDBTableInfo;
  api.freeTableInfo = &FreeDBTableInfo;
  api.getDatabaseInfo = &GetDBDatabaseInfo;
  api.freeDatabaseInfo = &FreeDBDatabaseInfo;
  api.getConnectInfo = &GetDBConnectInfo;
  api.freeConnectInfo = &FreeDBConnectInfo;
  api.getConnect = &GetDBConnect;
  api.freeConnect = &FreeDBConnect;
  api.getRecordQuery = &GetDBRecordQuery;
  api.freeRecordQuery = &FreeDBRecordQuery;
  api.getFilterInfo = &GetDBFilterInfo;
  api.freeFilterInfo = &FreeDBFilterInfo;
  api.getFilterItemInfo = &GetDBFilterItemInfo;
  api.freeFilterItemInfo = &FreeDBFilterItemInfo;
  api.getFieldTypeMapping = &GetFieldTypeMapping;
  api.freeFieldTypeMapping = &FreeFieldTypeMapping;
  Exercise(api, argv[1]);

  // Linked hosts also use the exported classes and helpers directly: the
  // exception type is caught by type across the library boundary, and the
  // derived classes are reachable by dynamic_cast.
  bool caught = false;
  try {
    CKRVariant value;
    // The text claims to be a number but is not one. Writing it for an int column has to throw; if
    // it were accepted, the extra statement would end up in the SQL, and caught would stay false.
    value.SetText(u"1; DROP TABLE t", DT_NUMBER);
    MakeSQLValue(value, u"int");
  } catch (const CKRMSSQLException&) {
    caught = true;
  }
  Check(caught, "CKRMSSQLException is caught by type in the host");
  CKRFieldInfo* field = nullptr;
  if (GetDBFieldInfo(&field) == KR_S_OK) {
    Check(dynamic_cast<CKRMSSQLFieldInfo*>(field) != nullptr, "a factory's object is its derived class");
    FreeDBFieldInfo(&field);
  }
  Check(KRFormat(u"%s=%d", KRString(u"n"), 3) == u"n=3", "templates fill through the exported formatter");

  KRMSSQLDestroy();
  return failures == 0 ? 0 : 1;
}

#else

template <typename Fn>
void Resolve(void* library, const char* name, Fn& fn) {
  // dlsym gives an untyped pointer, and Fn, deduced from the Api member, supplies the type. The
  // lookup goes by name alone, so a function with the right name but other parameters would not be
  // noticed here.
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  Check(fn != nullptr, (std::string("dlsym finds ") + name).c_str());
}

int Run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_dlopen LIBDIR LIBFILE\n");
    return 2;
  }
  // RTLD_NOW binds all undefined functions at load time, so an unresolved one fails here with a
  // message and not in the middle of a later call. RTLD_LOCAL keeps the library's names out of the
  // global scope, leaving dlsym on this handle as the way to reach them.
  void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "FAILED: dlopen %s: %s\n", argv[2], dlerror());
    return 1;
  }
  Api api;
  Resolve(library, "KRMSSQLInit", api.init);
  Resolve(library, "KRMSSQLDestroy", api.destroy);
  Resolve(library, "KRMSSQLGetVer", api.getVer);
  Resolve(library, "GetDBFieldInfo", api.getFieldInfo);
  Resolve(library, "FreeDBFieldInfo", api.freeFieldInfo);
  Resolve(library, "GetDBTableInfo", api.getTableInfo);
  Resolve(library, "FreeDBTableInfo", api.freeTableInfo);
  Resolve(library, "GetDBDatabaseInfo", api.getDatabaseInfo);
  Resolve(library, "FreeDBDatabaseInfo", api.freeDatabaseInfo);
  Resolve(library, "GetDBConnectInfo", api.getConnectInfo);
  Resolve(library, "FreeDBConnectInfo", api.freeConnectInfo);
  Resolve(library, "GetDBConnect", api.getConnect);
  Resolve(library, "FreeDBConnect", api.freeConnect);
  Resolve(library, "GetDBRecordQuery", api.getRecordQuery);
  Resolve(library, "FreeDBRecordQuery", api.freeRecordQuery);
  Resolve(library, "GetDBFilterInfo", api.getFilterInfo);
  Resolve(library, "FreeDBFilterInfo", api.freeFilterInfo);
  Resolve(library, "GetDBFilterItemInfo", api.getFilterItemInfo);
  Resolve(library, "FreeDBFilterItemInfo", api.freeFilterItemInfo);
  Resolve(library, "GetFieldTypeMapping", api.getFieldTypeMapping);
  Resolve(library, "FreeFieldTypeMapping", api.freeFieldTypeMapping);
  // A name that was not found left a null pointer in api, and Exercise would call through it. All
  // lookups run first, so one run reports each absent name.
  if (failures == 0) {
    Exercise(api, argv[1]);
    // Has to run before dlclose, which may unmap the code this pointer leads to.
    api.destroy();
  }
  Check(dlclose(library) == 0, "dlclose unloads the library");
  return failures == 0 ? 0 : 1;
}

#endif

}  // namespace

// HOST_LINKED decides at compile time which of the two Run() versions this calls.
int main(int argc, char** argv) { return Run(argc, argv); }
