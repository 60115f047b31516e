/*
 * Seals and opens short secrets with libsodium's secretbox under one key kept in a file. Seal and
 * Open both begin with LoadKey, which reads the key file, or creates it, on first use and keeps
 * the key in key_ for later calls. Constructing a SecretBox therefore touches no file, and key
 * file errors appear at the first Seal or Open.
 */
#include "SecretBox.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace krtool {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset. Without HOME the path starts at the current
// folder.
fs::path SecretBox::DefaultKeyFile() {
  if (const char* f = std::getenv("KRMSSQL_KEY_FILE"); f && *f) return f;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return fs::path(x) / "krmssql" / "secret.key";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".config" / "krmssql" / "secret.key";
}

SecretBox::SecretBox(fs::path keyFile) : keyFile_(std::move(keyFile)) {
  // sodium_init gives 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

namespace {

// A key that others can read seals nothing: refuse it and say how to mend it.
void CheckPrivate(const fs::path& keyFile) {
  struct stat st {};
  // A missing file passes, because LoadKey goes on to create it.
  if (::stat(keyFile.c_str(), &st) != 0) return;
  // 077 covers all group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves 0.
  if ((st.st_mode & 077) != 0)
    throw std::runtime_error("the key file " + keyFile.string() +
                             " can be read or changed by other users; make it private with: chmod 600 '" +
                             keyFile.string() + "'");
}

}  // namespace

void SecretBox::LoadKey() {
  if (!key_.empty()) return;
  CheckPrivate(keyFile_);
  std::ifstream in(keyFile_, std::ios::binary);
  if (in) {
    std::string k((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the raw key bytes, so even a newline added by an editor makes the size wrong.
    if (k.size() != crypto_secretbox_KEYBYTES)
      throw std::runtime_error("the key file " + keyFile_.string() + " is damaged");
    key_ = std::move(k);
    return;
  }
  // Errors in making the folder are not reported here; they show when the key file cannot be
  // opened.
  std::error_code ec;
  if (!keyFile_.parent_path().empty() && !fs::exists(keyFile_.parent_path())) {
    fs::create_directories(keyFile_.parent_path(), ec);
    // The folder of a new key is the user's own.
    if (!ec) fs::permissions(keyFile_.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  std::string k(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(k.data(), k.size());
  // O_EXCL: two programs creating the key at once must not overwrite each other.
  int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    // Another program may have created the file since the first look; its key is then adopted, so
    // both use the same one.
    CheckPrivate(keyFile_);
    std::ifstream again(keyFile_, std::ios::binary);
    std::string k2((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    if (k2.size() != crypto_secretbox_KEYBYTES)
      throw std::runtime_error("cannot create the key file " + keyFile_.string());
    key_ = std::move(k2);
    return;
  }
  ssize_t w = ::write(fd, k.data(), k.size());
  ::close(fd);
  if (w != static_cast<ssize_t>(k.size())) throw std::runtime_error("cannot write the key file " + keyFile_.string());
  key_ = std::move(k);
}

std::string SecretBox::Seal(const std::string& plain) {
  LoadKey();
  // Layout is nonce, tag, ciphertext: a 5-byte secret takes 24 + 16 + 5 = 45 bytes, which become
  // 60 base64 characters.
  std::vector<unsigned char> buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(buf.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(buf.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), buf.data(), reinterpret_cast<const unsigned char*>(key_.data()));
  std::string out(sodium_base64_ENCODED_LEN(buf.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), buf.data(), buf.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes a closing zero byte, which is cut off here.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string SecretBox::Open(const std::string& sealed) {
  LoadKey();
  std::vector<unsigned char> buf(sealed.size());
  size_t len = 0;
  // The length check must come before the subtraction below, which would wrap around for a shorter
  // text.
  if (sodium_base642bin(buf.data(), buf.size(), sealed.data(), sealed.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    throw std::runtime_error("a secret in the settings file is damaged");
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified as well, so altered bytes fail here just like a wrong key.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), buf.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, buf.data(),
                                 reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    throw std::runtime_error("a secret in the settings file was sealed with another key");
  return plain;
}

}  // namespace krtool
