/*
 * Tests the built shared library from outside. The fixture loads it with dlopen, looks up its C
 * entry points by name and drives them through init, use and destroy, starting from module state
 * no other test has touched. A separate test lists the dynamic symbols with nm and sorts them into
 * C entry points, C++ names of the public classes and strays, of which there must be none.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "connection/KRDatabaseConnectionInfo.h"
#include "frame/KRString.h"

namespace {

// A fresh copy of the library, loaded privately so its module state is new.
class SharedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves symbols here, so a missing function fails the load and not a later call.
    // RTLD_LOCAL keeps the library's names out of other lookups.
    handle = dlopen(KRTEST_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs when SetUp has failed, so the handle can be null.
    if (handle) dlclose(handle);
  }
  template <typename F>
  F* Symbol(const char* name) {
    // The cast is unchecked: F must match the real signature exactly, or the call is undefined
    // behaviour.
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
  void* handle = nullptr;
};

TEST_F(SharedLibrary, FreshLibraryServesItsOwnTableForAnEmptyFolder) {
  auto* init = Symbol<int32_t(KRString)>("KRMSSQLInit");
  auto* destroy = Symbol<void()>("KRMSSQLDestroy");
  auto* getVer = Symbol<KRString()>("KRMSSQLGetVer");
  auto* getInfo = Symbol<int32_t(CKRDatabaseConnectionInfo**)>("GetDBConnectInfo");
  auto* freeInfo = Symbol<int32_t(CKRDatabaseConnectionInfo**)>("FreeDBConnectInfo");
  ASSERT_TRUE(init && destroy && getVer && getInfo && freeInfo);

  CKRDatabaseConnectionInfo* info = nullptr;
  ASSERT_EQ(getInfo(&info), 0);
  info->SetHostName(u"srv");
  EXPECT_EQ(info->GetDatabaseConnectionInfo(), u"");  // nothing loaded yet
  EXPECT_EQ(getVer(), u"");

  EXPECT_EQ(init(u""), 1);
  // The prefix compared is exactly 20 characters long. The object was made before init, so its
  // texts are looked up at the call and not kept from creation.
  EXPECT_EQ(info->GetDatabaseConnectionInfo().substr(0, 20), u"-- MSSQL database --");
  EXPECT_EQ(getVer(), u"");
  destroy();
  // The object outlives the unloaded table and gives empty text again; it is still released
  // afterwards by the library that made it.
  EXPECT_EQ(info->GetDatabaseConnectionInfo(), u"");
  EXPECT_EQ(freeInfo(&info), 0);
}

TEST_F(SharedLibrary, InternalsAreNotReachable) {
  EXPECT_EQ(dlsym(handle, "_ZN2kr12_GLOBAL__N_15StateEv"), nullptr);
  // An exported name must resolve, which shows that the null above comes from hiding and not from
  // a broken lookup.
  EXPECT_NE(dlsym(handle, "KRMSSQLSetMessageBoxHandler"), nullptr);
}

// Every defined dynamic symbol is a plain C entry point of the module or the
// factories, or a C++ name of the public classes and helpers.
TEST(Exports, OnlyThePublicInterfaceIsExported) {
  // The -C option demangles, so C++ names can be searched as readable text such as kr:: below.
  const std::string command = std::string("nm -D -C --defined-only '") + KRTEST_SHARED_LIBRARY + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> plain;
  std::vector<std::string> strays;
  char buffer[4096];
  // Anchored at both ends, so a C++ name that merely contains one of these words is not taken for
  // an entry point.
  const std::regex cName("^(KRMSSQL|GetDB|FreeDB)[A-Za-z]*$|^(Get|Free)FieldTypeMapping$");
  int lines = 0;
  while (fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // "<address> <type> <name>"
    const size_t second = line.find(' ', line.find(' ') + 1);
    if (second == std::string::npos) continue;
    ++lines;
    const std::string name = line.substr(second + 1);
    if (std::regex_match(name, cName)) {
      plain.insert(name);
      continue;
    }
    const bool cxx = name.find("CKR") != std::string::npos || name.find("kr::") != std::string::npos ||
                     name.find("KRDateTime") != std::string::npos || name.find("CLogTrace") != std::string::npos;
    if (!cxx) strays.push_back(name);
  }
  // pclose gives the exit status of the command; without this check a failed nm could pass for a
  // library without strays.
  ASSERT_EQ(pclose(pipe), 0) << "nm failed";
  ASSERT_GT(lines, 0);
  // front() is evaluated only when the check fails, so it is not called on an empty vector.
  EXPECT_TRUE(strays.empty()) << strays.front();
  for (const char* name : {"KRMSSQLInit", "KRMSSQLDestroy", "KRMSSQLGetVer", "KRMSSQLSetMessageBoxHandler",
                           "GetDBConnectInfo", "FreeDBConnectInfo", "GetDBConnect", "FreeDBConnect",
                           "GetDBRecordQuery", "FreeDBRecordQuery"})
    EXPECT_EQ(plain.count(name), 1u) << name;
}

}  // namespace
