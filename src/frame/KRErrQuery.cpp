#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frame/KRModule.h"

namespace kr {

std::string DocumentsFolder() {
  // A relative value is invalid for these variables and is ignored: it would
  // name a folder below whatever the current folder happens to be.
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  if (docs && *docs == '/') return docs;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/Documents";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::string(pw->pw_dir) + "/Documents";
  return {};
}

// The name stands for one file inside the folder, so nothing in it may lead
// elsewhere: path separators ('/' and '\'), the drive colon ':' and control
// characters (below U+0020, and U+007F) each become '_', and every ".." left
// afterwards becomes "__". Everything else is kept, so ordinary names stay
// readable and the same name always maps to the same file.
KRString SafeFileName(KRStringView name) {
  KRString safe(name);
  for (char16_t& c : safe) {
    if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F) c = u'_';
  }
  ReplaceAll(safe, u"..", u"__");
  return safe;
}

void SaveErrQueryFile(KRStringView name, KRStringView statement) {
  const std::string docs = DocumentsFolder();
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(docs) / "PlovexErrQuery";
  if (docs.empty() || (!std::filesystem::create_directories(folder, ec) && !std::filesystem::is_directory(folder, ec)))
    throw KRString(u"Error create PlovexErrQuery folder.");

  const std::filesystem::path file = folder / (ToUtf8(SafeFileName(name)) + ".txt");
  // Appending, never truncating; a file that cannot be opened is skipped.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;

  const KRString entry = KRString(statement) + u"\r\n\r\n";
  std::string bytes;
  bytes.reserve(entry.size() * 2);
  for (char16_t c : entry) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a failed write is discarded, as the file is a diagnostic aid
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace kr
