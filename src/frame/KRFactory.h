#pragma once

#include <cstdint>
#include <new>
#include <utility>

// Status codes of the exported factory and release functions.
inline constexpr int32_t KR_S_OK = 0;
inline constexpr int32_t KR_E_FAIL = static_cast<int32_t>(0x80004005u);

namespace kr {

// The rule every factory follows: an out-parameter that already holds an
// object is left alone (E_FAIL); otherwise a new Derived is stored there.
// Arguments are consumed either way. Never throws.
template <typename Derived, typename Base, typename... Args>
int32_t CreateObject(Base** out, Args&&... args) noexcept {
  if (out == nullptr || *out != nullptr) return KR_E_FAIL;
  try {
    *out = new Derived(std::forward<Args>(args)...);
    return KR_S_OK;
  } catch (...) {
    return KR_E_FAIL;
  }
}

// The rule every release function follows: a null pointer gives E_FAIL;
// otherwise the object is destroyed through its virtual destructor and the
// pointer cleared.
template <typename Base>
int32_t ReleaseObject(Base** p) noexcept {
  if (p == nullptr || *p == nullptr) return KR_E_FAIL;
  delete *p;
  *p = nullptr;
  return KR_S_OK;
}

// For classes destroyed through their own type (no virtual destructor in the base).
template <typename Derived, typename Base>
int32_t ReleaseObjectAs(Base** p) noexcept {
  if (p == nullptr || *p == nullptr) return KR_E_FAIL;
  delete static_cast<Derived*>(*p);
  *p = nullptr;
  return KR_S_OK;
}

}  // namespace kr

// Declares and defines an exported factory/release pair without arguments:
//   KR_FACTORY_PAIR(GetDBFieldInfo, FreeDBFieldInfo, CKRFieldInfo, CKRMSSQLFieldInfo)
#define KR_FACTORY_PAIR(getName, freeName, Base, Derived)                                             \
  extern "C" __attribute__((visibility("default"))) int32_t getName(Base** out) {                    \
    return kr::CreateObject<Derived>(out);                                                             \
  }                                                                                                    \
  extern "C" __attribute__((visibility("default"))) int32_t freeName(Base** p) {                      \
    return kr::ReleaseObject(p);                                                                       \
  }
