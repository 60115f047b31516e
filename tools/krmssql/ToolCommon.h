#pragma once

// Small helpers every command of the program uses: text conversions and the
// library's objects held with their release functions.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "frame/KRString.h"

namespace krtool {

inline std::string U8(const KRString& s) { return kr::ToUtf8(s); }
inline KRString W(const std::string& s) { return kr::FromUtf8(s); }

// An object of the library, given back through its release function.
template <typename T, int32_t (*Free)(T**)>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) Free(&p);
  }
  T* operator->() const { return p; }
  T* get() const { return p; }
  T* release() {
    T* r = p;
    p = nullptr;
    return r;
  }
};

// A factory's status: anything but S_OK means the object was not made.
inline void Check(int32_t status, const char* what) {
  if (status != 0) throw std::runtime_error(std::string("the library could not create ") + what);
}

}  // namespace krtool
