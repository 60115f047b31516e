/*
 * Keeps a settings tree in memory and walks it with a stack of open sections. The CKRSerializer
 * calls act on the section on top of the stack, or on the root when nothing is open, while the
 * inspection and setup methods take a path from the root and ignore the stack. Both routes reach
 * the same tree, so a test can prepare values, let code read or write them through the serializer,
 * and then check the result. A section opened without create while absent becomes a placeholder
 * that lives outside the tree until it is closed.
 */
#include "support/MemorySerializer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace krtest {

namespace {

// Cuts a path at each '/': "Common/DBType" gives {"Common", "DBType"}. An empty path gives no
// parts, which callers take as the root. A trailing slash adds nothing, but a leading or doubled
// one adds an empty name.
std::vector<KRString> SplitPath(std::string_view path) {
  std::vector<KRString> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    parts.push_back(kr::FromUtf8(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

// Looks at direct children only and compares names exactly. The returned pointer stays owned by
// children, and null means there is no such section.
MemorySerializer::Section* MemorySerializer::Section::Child(const KRString& n) const {
  for (const auto& c : children)
    if (c->name == n) return c.get();
  return nullptr;
}

MemorySerializer::MemorySerializer() = default;
MemorySerializer::~MemorySerializer() {
  // Every OpenSection must have had its CloseSection by the end of a test.
  if (!stack_.empty()) ADD_FAILURE() << "MemorySerializer destroyed with open sections: " << CurrentPath();
}

// The cast lets const readers and the modifying calls share one lookup. Const callers must only
// read through the result.
MemorySerializer::Section& MemorySerializer::Current() const {
  return stack_.empty() ? const_cast<Section&>(root_) : *stack_.back();
}

std::string MemorySerializer::CurrentPath() const {
  std::string path;
  for (const Section* s : stack_) {
    if (!path.empty()) path += '/';
    path += kr::ToUtf8(s->name);
  }
  return path;
}

// Points at the live list, so later creations and deletions in this section show through it. For a
// placeholder the list is empty and is gone after CloseSection.
const KRStringList* MemorySerializer::GetSectionNames() { return &Current().childNames; }

int32_t MemorySerializer::GetSectionCount() { return static_cast<int32_t>(Current().children.size()); }

int32_t MemorySerializer::SectionExists(KRString name) { return Current().Child(name) ? 1 : 0; }

KRString MemorySerializer::GetCurrentSectionName() { return Current().name; }

void MemorySerializer::OpenSection(KRString name, int32_t create) {
  std::string logged = CurrentPath();
  if (!logged.empty()) logged += '/';
  // Logged before the lookup, so an attempt on an absent section shows up too. With Table1 open,
  // asking for Field1 without create logs "Table1/Field1:0".
  openLog_.push_back(logged + kr::ToUtf8(name) + ":" + std::to_string(create));

  Section& parent = Current();
  // Below a missing section everything is missing as well, even when create is set; otherwise a
  // child would be attached to a placeholder that is soon freed.
  Section* child = parent.missing ? nullptr : parent.Child(name);
  if (!child && create && !parent.missing) {
    auto made = std::make_unique<Section>();
    made->name = name;
    child = made.get();
    // Sections live on the heap, so growth of this vector leaves the raw pointers in stack_ valid.
    parent.children.push_back(std::move(made));
    // childNames mirrors children index by index; DeleteSection relies on that.
    parent.childNames.push_back(name);
  }
  if (!child) {
    // The placeholder keeps open and close calls balanced: reads inside it find no keys and return
    // defaults, and CloseSection has an entry to pop.
    auto placeholder = std::make_unique<Section>();
    placeholder->name = name;
    placeholder->missing = true;
    child = placeholder.get();
    missing_.push_back(std::move(placeholder));
  }
  stack_.push_back(child);
}

void MemorySerializer::CloseSection() {
  if (stack_.empty()) throw std::logic_error("CloseSection without a matching OpenSection");
  Section* closing = stack_.back();
  stack_.pop_back();
  // A placeholder is owned by missing_ alone and is freed here, after its pointer has left the
  // stack. Real sections stay in the tree.
  if (closing->missing) {
    for (auto it = missing_.begin(); it != missing_.end(); ++it)
      if (it->get() == closing) {
        missing_.erase(it);
        break;
      }
  }
}

// Removes a direct child of the current section with everything below it. An unknown name changes
// nothing.
void MemorySerializer::DeleteSection(KRString name) {
  Section& parent = Current();
  for (size_t i = 0; i < parent.children.size(); ++i) {
    if (parent.children[i]->name == name) {
      // stack_ holds raw pointers, so an erased section must not be on it.
      for (const Section* open : stack_)
        if (open == parent.children[i].get()) throw std::logic_error("DeleteSection of an open section");
      parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(i));
      parent.childNames.erase(parent.childNames.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

int32_t MemorySerializer::KeyExists(KRString key) { return Current().values.count(key) ? 1 : 0; }

int32_t MemorySerializer::ReadInt(KRString key, int32_t defaultValue) {
  const Section& s = Current();
  auto it = s.values.find(key);
  if (it == s.values.end()) return defaultValue;
  if (!std::holds_alternative<int32_t>(it->second.value))
    throw std::logic_error("ReadInt of a text key: " + kr::ToUtf8(key));
  return std::get<int32_t>(it->second.value);
}

KRString MemorySerializer::ReadString(KRString key, KRString defaultValue, int32_t secure) {
  std::string path = CurrentPath();
  // Noted before the lookup, so reading an absent key counts as a read too. A key in the root is
  // filed without a leading slash, the form ReadSecureAt expects.
  readSecure_[(path.empty() ? "" : path + "/") + kr::ToUtf8(key)] = secure != 0;
  const Section& s = Current();
  auto it = s.values.find(key);
  if (it == s.values.end()) return defaultValue;
  if (!std::holds_alternative<KRString>(it->second.value))
    throw std::logic_error("ReadString of a number key: " + kr::ToUtf8(key));
  return std::get<KRString>(it->second.value);
}

void MemorySerializer::Store(KRString key, Value v) {
  Section& s = Current();
  // A value stored in a placeholder would vanish at CloseSection, so the write is refused.
  if (s.missing) throw std::logic_error("write into a section opened without create that does not exist");
  auto it = s.values.find(key);
  if (it == s.values.end()) {
    // The key is copied here before the next line moves it away. Overwriting an existing key keeps
    // its place in keyOrder but replaces kind, value and secure flag.
    s.keyOrder.push_back(key);
    s.values.emplace(std::move(key), std::move(v));
  } else {
    it->second = std::move(v);
  }
}

void MemorySerializer::WriteInt(KRString key, int32_t value) { Store(std::move(key), Value{value, false}); }

void MemorySerializer::WriteString(KRString key, KRString value, int32_t secure) {
  Store(std::move(key), Value{std::move(value), secure != 0});
}

// Walks down from the root without creating anything. No parts gives the root, and the first
// unknown name gives null.
const MemorySerializer::Section* MemorySerializer::FindSection(const std::vector<KRString>& parts) const {
  const Section* s = &root_;
  for (const KRString& p : parts) {
    s = s->Child(p);
    if (!s) return nullptr;
  }
  return s;
}

// Treats the last part as the key and the rest as sections. When the section exists but the key
// doesn't, owner and key are still filled in and the result is null.
const MemorySerializer::Value* MemorySerializer::FindValue(std::string_view path, const Section** owner,
                                                           KRString* key) const {
  std::vector<KRString> parts = SplitPath(path);
  if (parts.empty()) return nullptr;
  KRString last = parts.back();
  parts.pop_back();
  const Section* s = FindSection(parts);
  if (!s) return nullptr;
  auto it = s->values.find(last);
  if (owner) *owner = s;
  if (key) *key = last;
  return it == s->values.end() ? nullptr : &it->second;
}

// The empty path has no key but does name the root, so Has("") is true.
bool MemorySerializer::Has(std::string_view path) const { return FindValue(path) != nullptr || HasSection(path); }

bool MemorySerializer::HasSection(std::string_view path) const { return FindSection(SplitPath(path)) != nullptr; }

int32_t MemorySerializer::IntAt(std::string_view path) const {
  const Value* v = FindValue(path);
  if (!v || !std::holds_alternative<int32_t>(v->value)) throw std::out_of_range("no number at " + std::string(path));
  return std::get<int32_t>(v->value);
}

KRString MemorySerializer::StringAt(std::string_view path) const {
  const Value* v = FindValue(path);
  if (!v || !std::holds_alternative<KRString>(v->value)) throw std::out_of_range("no text at " + std::string(path));
  return std::get<KRString>(v->value);
}

bool MemorySerializer::SecureAt(std::string_view path) const {
  const Value* v = FindValue(path);
  if (!v || !std::holds_alternative<KRString>(v->value)) throw std::out_of_range("no text at " + std::string(path));
  return v->secure;
}

bool MemorySerializer::ReadSecureAt(std::string_view path) const {
  // The path is matched as plain text, not split, so it must be spelled just as ReadString built
  // it.
  auto it = readSecure_.find(std::string(path));
  if (it == readSecure_.end()) throw std::out_of_range("never read: " + std::string(path));
  return it->second;
}

std::vector<std::string> MemorySerializer::SectionNamesAt(std::string_view path) const {
  const Section* s = FindSection(SplitPath(path));
  if (!s) throw std::out_of_range("no section at " + std::string(path));
  std::vector<std::string> names;
  for (const KRString& n : s->childNames) names.push_back(kr::ToUtf8(n));
  return names;
}

std::vector<std::string> MemorySerializer::KeysAt(std::string_view path) const {
  const Section* s = FindSection(SplitPath(path));
  if (!s) throw std::out_of_range("no section at " + std::string(path));
  std::vector<std::string> keys;
  for (const KRString& k : s->keyOrder) keys.push_back(kr::ToUtf8(k));
  return keys;
}

// Reuses sections that exist and adds the others. Neither the stack nor the open log is touched,
// so test setup leaves no trace in Depth or OpenLog.
MemorySerializer::Section& MemorySerializer::MakeSections(const std::vector<KRString>& parts) {
  Section* s = &root_;
  for (const KRString& p : parts) {
    Section* c = s->Child(p);
    if (!c) {
      auto made = std::make_unique<Section>();
      made->name = p;
      c = made.get();
      s->children.push_back(std::move(made));
      s->childNames.push_back(p);
    }
    s = c;
  }
  return *s;
}

void MemorySerializer::SetInt(std::string_view path, int32_t value) {
  std::vector<KRString> parts = SplitPath(path);
  if (parts.empty()) throw std::invalid_argument("empty key path");
  KRString key = parts.back();
  parts.pop_back();
  Section& s = MakeSections(parts);
  // Must come before the assignment, because operator[] inserts the key and it would then never
  // look new.
  if (!s.values.count(key)) s.keyOrder.push_back(key);
  s.values[key] = Value{value, false};
}

void MemorySerializer::SetString(std::string_view path, KRString value, bool secure) {
  std::vector<KRString> parts = SplitPath(path);
  if (parts.empty()) throw std::invalid_argument("empty key path");
  KRString key = parts.back();
  parts.pop_back();
  Section& s = MakeSections(parts);
  if (!s.values.count(key)) s.keyOrder.push_back(key);
  s.values[key] = Value{std::move(value), secure};
}

int MemorySerializer::Depth() const { return static_cast<int>(stack_.size()); }

}  // namespace krtest
