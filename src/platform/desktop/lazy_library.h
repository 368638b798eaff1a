#pragma once
// Libraries that only some commands use, loaded by those commands. The helper is one program for
// every desktop command and each start loads and relocates every library it links: launching,
// screenshots and input pull in GIO, libpng and XTest, which reading the desktop state does not
// need.
#include <dlfcn.h>

#include <initializer_list>
#include <utility>

namespace kelvarin::desktop {

//! Loads `soname` and fills each (slot, name) pair with the function of that name; false (and
//! the library left loaded) when the library or any function is missing.
inline bool load_functions(const char* soname, std::initializer_list<std::pair<void**, const char*>> functions) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  for (const auto& [slot, name] : functions) {
    *slot = ::dlsym(handle, name);
    if (!*slot) return false;
  }
  return true;
}

}  // namespace kelvarin::desktop

// One entry of a function table: the pointer keeps the declared signature of `fn`.
#define KELVARIN_LAZY_FUNCTION(fn) decltype(&::fn) fn = nullptr
#define KELVARIN_LAZY_SLOT(table, fn) std::pair<void**, const char*>(reinterpret_cast<void**>(&(table).fn), #fn)
