#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/KRSerializer.h"

namespace krtest {

// An in-memory settings store: a tree of sections with ordered sub-sections,
// keyed whole numbers and texts. It remembers the secure flag of every write
// and read, and refuses misuse (CloseSection without OpenSection, writes into
// a section opened without create that does not exist, a key read as the
// wrong kind) with std::logic_error so a test sees the fault.
//
// Inspection takes paths relative to the root, parts joined by '/':
//   s.IntAt("Common/DBType"), s.StringAt("MSSQL/HostName"), s.SecureAt("Common/UserPass").
class MemorySerializer : public CKRSerializer {
 public:
  MemorySerializer();
  ~MemorySerializer() override;

  // CKRSerializer
  const KRStringList* GetSectionNames() override;
  int32_t GetSectionCount() override;
  int32_t SectionExists(KRString name) override;
  KRString GetCurrentSectionName() override;
  void OpenSection(KRString name, int32_t create) override;
  void CloseSection() override;
  void DeleteSection(KRString name) override;
  int32_t KeyExists(KRString key) override;
  int32_t ReadInt(KRString key, int32_t defaultValue) override;
  KRString ReadString(KRString key, KRString defaultValue, int32_t secure) override;
  void WriteInt(KRString key, int32_t value) override;
  void WriteString(KRString key, KRString value, int32_t secure) override;

  // A section or key exists at path.
  bool Has(std::string_view path) const;
  bool HasSection(std::string_view path) const;
  // The stored value at path; std::out_of_range when missing or of the other kind.
  int32_t IntAt(std::string_view path) const;
  KRString StringAt(std::string_view path) const;
  // The secure flag the text at path was written with.
  bool SecureAt(std::string_view path) const;
  // The secure flag of the last read of the text key at path; out_of_range if never read.
  bool ReadSecureAt(std::string_view path) const;
  // Names of the sub-sections at path ("" for the root), in creation order.
  std::vector<std::string> SectionNamesAt(std::string_view path) const;
  // Keys of the section at path in first-written order.
  std::vector<std::string> KeysAt(std::string_view path) const;

  // Test setup: store values directly (sections on the way are created).
  void SetInt(std::string_view path, int32_t value);
  void SetString(std::string_view path, KRString value, bool secure = false);

  // Number of sections currently open (0 when every OpenSection was closed).
  int Depth() const;
  // Every OpenSection call as "path:create", e.g. "Common:1", "Table1/Field1:0".
  const std::vector<std::string>& OpenLog() const { return openLog_; }

 private:
  struct Value {
    std::variant<int32_t, KRString> value;
    bool secure = false;
  };
  struct Section {
    KRString name;
    std::vector<std::unique_ptr<Section>> children;
    KRStringList childNames;
    std::vector<KRString> keyOrder;
    std::map<KRString, Value> values;
    bool missing = false;  // opened without create while absent: reads give defaults
    Section* Child(const KRString& n) const;
  };

  Section& Current() const;
  const Section* FindSection(const std::vector<KRString>& parts) const;
  const Value* FindValue(std::string_view path, const Section** owner = nullptr, KRString* key = nullptr) const;
  Section& MakeSections(const std::vector<KRString>& parts);
  void Store(KRString key, Value v);
  std::string CurrentPath() const;

  Section root_;
  std::vector<Section*> stack_;
  std::vector<std::unique_ptr<Section>> missing_;  // placeholders of missing sections
  std::vector<std::string> openLog_;
  std::map<std::string, bool> readSecure_;  // full key path -> flag of the last read
};

}  // namespace krtest
