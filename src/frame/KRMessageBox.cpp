/*
 * Delivers error messages to the user through a handler installed by the host, or on standard
 * error when there is none. DoMessageBox chooses the wording from the exception's state and passes
 * it to ShowMessageBox, which reads the process-wide handler under its lock.
 */
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "frame/KRModule.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRResources.h"

namespace {

struct Handler {
  std::mutex lock;
  KRMSSQLMessageBoxHandler function = nullptr;
  void* context = nullptr;
};

Handler& CurrentHandler() {
  static Handler handler;
  return handler;
}

}  // namespace

// Function and context change under one lock, so a concurrent message cannot pair a new function
// with an old context.
void KRMSSQLSetMessageBoxHandler(KRMSSQLMessageBoxHandler handler, void* context) {
  Handler& h = CurrentHandler();
  std::lock_guard<std::mutex> guard(h.lock);
  h.function = handler;
  h.context = context;
}

namespace kr {

void ShowMessageBox(void* owner, KRStringView caption, KRStringView text) {
  KRMSSQLMessageBoxHandler function;
  void* context;
  {
    Handler& h = CurrentHandler();
    std::lock_guard<std::mutex> guard(h.lock);
    function = h.function;
    context = h.context;
  }
  // The call happens after the lock is released; a handler that installs another handler would
  // otherwise block on the same mutex.
  if (function) {
    // A view need not end in a null character, so copies supply the terminated strings.
    const KRString c(caption), t(text);
    function(owner, c.c_str(), t.c_str(), context);
    return;
  }
  // Without a window system the message goes to standard error, caption first.
  const std::string line = ToUtf8(caption) + ": " + ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kr

void CKRMSSQLException::DoMessageBox(void* owner) {
  // Only server errors show their code: code 547 with text "x" gives "Error 547: x" from the
  // built-in table, other kinds "Error: x".
  KRString text;
  if (m_sErrMessage.empty())
    text = kr::LoadResString(111);
  else if (m_nErrNumber == KRERR_SERVER)
    text = kr::FormatResString(102, m_nErrCode, m_sErrMessage);
  else
    text = kr::FormatResString(103, m_sErrMessage);
  kr::ShowMessageBox(owner, u"MS SQL SERVER", text);
}
