#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "SecretBox.h"
#include "model/KRSerializer.h"

namespace krtool {

// The settings store of the command-line program: sections are JSON objects
// in creation order, keys are numbers or texts; secure texts are stored as
// {"$secret": "..."} sealed with the SecretBox (a plain text there is
// accepted on reading, so a user may type a password in by hand once).
class JsonSerializer : public CKRSerializer {
 public:
  using Json = nlohmann::ordered_json;
  explicit JsonSerializer(SecretBox* secrets, Json root = Json::object());

  const Json& Root() const { return root_; }
  static JsonSerializer Load(const std::string& path, SecretBox* secrets);
  void Save(const std::string& path) const;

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

 private:
  static bool IsSection(const Json& j);
  Json& Current() { return *stack_.back().node; }

  struct Level {
    Json* node;
    // A section opened without the create flag that does not exist: reads
    // give their defaults from this empty stand-in.
    std::unique_ptr<Json> scratch;
    std::string name;
    KRStringList names;  // kept while the section is open
  };
  SecretBox* secrets_;
  Json root_;
  std::vector<Level> stack_;
};

}  // namespace krtool
