/*
 * Keeps settings as a tree of JSON objects and moves through it with a stack of open sections. The
 * stack starts at the root, OpenSection pushes a level, CloseSection pops it, and reads and writes
 * go to the level on top. An object holding "$secret" counts as a value, not a section, and that
 * one test separates the section calls from the key calls. Changes stay in memory until Save
 * writes the whole tree from the root, whichever section is open.
 */
#include "JsonSerializer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace krtool {

namespace {
std::string Key(const KRString& k) { return kr::ToUtf8(k); }
const char* kSecret = "$secret";

// Credentials are sealed whatever flag the writer passes: the connection
// settings hand the "Common" user name over as an ordinary text.
bool IsCredentialKey(const std::string& key) {
  return key == "UserName" || key == "UserPass" || key == "UserPasswd";
}

// write may accept only part of the text, so the loop continues from what is done and retries
// after a signal. A result of zero counts as failure, otherwise the loop could spin forever.
void WriteAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    done += static_cast<size_t>(w);
  }
}
}  // namespace

JsonSerializer::JsonSerializer(SecretBox* secrets, Json root) : secrets_(secrets), root_(std::move(root)) {
  if (!root_.is_object()) throw std::runtime_error("a settings file must hold a JSON object");
  // The bottom level points at this object's own root_, so the object must stay where it was
  // built. Load returns a temporary, which is constructed directly in the caller's variable.
  stack_.push_back(Level{&root_, nullptr, "", {}});
}

JsonSerializer JsonSerializer::Load(const std::string& path, SecretBox* secrets) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  Json j;
  try {
    j = Json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(path + " is not valid JSON: " + e.what());
  }
  return JsonSerializer(secrets, std::move(j));
}

void JsonSerializer::Save(const std::string& path) const {
  std::string tmp = path + ".tmp";
  // Readable by its owner only, like the key file: it names the server and
  // the login even where the secrets themselves are sealed.
  ::unlink(tmp.c_str());
  // O_EXCL makes the open fail if the name is taken again after the unlink, so the text goes only
  // into a file created here.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
  try {
    ::fchmod(fd, 0600);
    WriteAll(fd, root_.dump(2) + "\n", tmp);
    // The data is flushed before the rename, so that the final name does not come to stand for
    // contents still waiting to be written.
    if (::fsync(fd) != 0) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(fd);
  // Replace in one step so a failed write never leaves half a settings file.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot replace " + path + ": " + std::strerror(errno));
  }
}

bool JsonSerializer::IsSection(const Json& j) { return j.is_object() && !j.contains(kSecret); }

// Refills the list held by the current level on every call, including the calls made through
// GetSectionCount.
const KRStringList* JsonSerializer::GetSectionNames() {
  Level& l = stack_.back();
  l.names.clear();
  for (auto it = l.node->begin(); it != l.node->end(); ++it)
    if (IsSection(it.value())) l.names.push_back(kr::FromUtf8(it.key()));
  return &l.names;
}

int32_t JsonSerializer::GetSectionCount() { return static_cast<int32_t>(GetSectionNames()->size()); }

int32_t JsonSerializer::SectionExists(KRString name) {
  auto it = Current().find(Key(name));
  return it != Current().end() && IsSection(*it) ? 1 : 0;
}

KRString JsonSerializer::GetCurrentSectionName() { return kr::FromUtf8(stack_.back().name); }

void JsonSerializer::OpenSection(KRString name, int32_t create) {
  std::string k = Key(name);
  Json& cur = Current();
  auto it = cur.find(k);
  if (it != cur.end() && IsSection(*it)) {
    stack_.push_back(Level{&*it, nullptr, k, {}});
    return;
  }
  // With create set, a plain value or sealed secret already under this name is replaced by an
  // empty object.
  if (create) {
    cur[k] = Json::object();
    stack_.push_back(Level{&cur[k], nullptr, k, {}});
    return;
  }
  // Writes made in this scratch section vanish when it is closed, because it is never attached to
  // the tree.
  auto scratch = std::make_unique<Json>(Json::object());
  Json* node = scratch.get();
  stack_.push_back(Level{node, std::move(scratch), k, {}});
}

void JsonSerializer::CloseSection() {
  // The root level must remain, since Current relies on the stack never being empty.
  if (stack_.size() <= 1) throw std::logic_error("CloseSection without OpenSection");
  stack_.pop_back();
}

void JsonSerializer::DeleteSection(KRString name) { Current().erase(Key(name)); }

int32_t JsonSerializer::KeyExists(KRString key) {
  auto it = Current().find(Key(key));
  return it != Current().end() && !IsSection(*it) ? 1 : 0;
}

int32_t JsonSerializer::ReadInt(KRString key, int32_t defaultValue) {
  auto it = Current().find(Key(key));
  if (it == Current().end()) return defaultValue;
  if (it->is_number_integer()) return it->get<int32_t>();
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  return defaultValue;
}

KRString JsonSerializer::ReadString(KRString key, KRString defaultValue, int32_t secure) {
  auto it = Current().find(Key(key));
  if (it == Current().end()) return defaultValue;
  if (it->is_string()) return kr::FromUtf8(it->get<std::string>());
  // A sealed value is opened whatever the flag: the writer sealed it.
  (void)secure;
  if (it->is_object() && it->contains(kSecret) && (*it)[kSecret].is_string()) {
    if (!secrets_) throw std::runtime_error("the settings hold secrets but no key is available");
    return kr::FromUtf8(secrets_->Open((*it)[kSecret].get<std::string>()));
  }
  // A number typed without quotes still reads as text: 1433 gives "1433".
  if (it->is_number()) return kr::FromUtf8(it->dump());
  return defaultValue;
}

void JsonSerializer::WriteInt(KRString key, int32_t value) { Current()[Key(key)] = value; }

void JsonSerializer::WriteString(KRString key, KRString value, int32_t secure) {
  std::string v = kr::ToUtf8(value);
  // An empty value is stored as plain text even for a credential, so clearing one needs no key.
  if ((secure || IsCredentialKey(Key(key))) && !v.empty()) {
    if (!secrets_) throw std::runtime_error("no key is available to seal a secret");
    Current()[Key(key)] = Json{{kSecret, secrets_->Seal(v)}};
  } else {
    Current()[Key(key)] = v;
  }
}

}  // namespace krtool
