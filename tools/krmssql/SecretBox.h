#pragma once

#include <filesystem>
#include <string>

namespace krtool {

// Encrypts the secrets of a settings file (passwords, user names) with a key
// kept in a file of its own, readable by its owner only. The key file comes
// from $KRMSSQL_KEY_FILE, else $XDG_CONFIG_HOME/krmssql/secret.key, else
// ~/.config/krmssql/secret.key; it is created with a random key when missing.
class SecretBox {
 public:
  explicit SecretBox(std::filesystem::path keyFile = DefaultKeyFile());
  static std::filesystem::path DefaultKeyFile();

  // Base64 of nonce + ciphertext.
  std::string Seal(const std::string& plain);
  // Throws std::runtime_error when the text was not sealed with this key.
  std::string Open(const std::string& sealed);

 private:
  void LoadKey();
  std::filesystem::path keyFile_;
  std::string key_;
};

}  // namespace krtool
