/*
 * Opens shared modules that lie next to the running executable and looks up functions in them.
 * Handles are kept by file name in a map; its mutex stays held through loading and lookup, so two
 * threads cannot both load a module for the first time.
 */
#include "support/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace kelvarin {

std::string module_path(std::string_view file_name) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the working directory stands in for the executable's folder.
  const std::filesystem::path dir = ec ? std::filesystem::current_path(ec) : exe.parent_path();
  return (dir / std::string(file_name)).string();
}

Result<void*> module_symbol(std::string_view file_name, const char* symbol) {
  static std::mutex mutex;
  static std::map<std::string, void*, std::less<>> handles;
  std::lock_guard lock(mutex);
  auto it = handles.find(file_name);
  if (it == handles.end()) {
    const std::string path = module_path(file_name);
    // Kept open for the life of the process: the chart engine and GTK are never unloaded cleanly.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return fail(std::string("cannot load ") + path + ": " + (why ? why : "unknown error"));
    }
    // Reached only after a successful load, so a failed one is tried again at the next call.
    it = handles.emplace(std::string(file_name), handle).first;
  }
  ::dlerror();
  void* address = ::dlsym(it->second, symbol);
  if (!address) return fail(std::string("cannot find ") + symbol + " in " + module_path(file_name));
  return address;
}

}  // namespace kelvarin
