#pragma once
// System libraries that only some runs use, loaded by the code that uses them. Each start loads
// and relocates every library the program links: the HTTP client's thirty-odd (TLS, SSH, LDAP,
// Kerberos) and the desktop helper's GIO, libpng and XTest cost every run that never needs them.
#include <dlfcn.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "support/error.h"

namespace kelvarin {

//! Loads `soname` and fills each (slot, name) pair with the function of that name. Fails with the
//! loader's own message when the library or a function is missing (the library stays loaded).
inline Result<void> load_functions(const char* soname,
                                   std::initializer_list<std::pair<void**, const char*>> functions) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(std::string("cannot load ") + soname + ": " + (why ? why : "unknown error"));
  }
  for (const auto& [slot, name] : functions) {
    *slot = ::dlsym(handle, name);
    if (!*slot) return fail(std::string("cannot find ") + name + " in " + soname);
  }
  return {};
}

}  // namespace kelvarin

// One entry of a function table: the pointer keeps the declared signature of `fn`.
#define KELVARIN_LAZY_FUNCTION(fn) decltype(&::fn) fn = nullptr
#define KELVARIN_LAZY_SLOT(table, fn) std::pair<void**, const char*>(reinterpret_cast<void**>(&(table).fn), #fn)
