#pragma once
// Shared modules that the program loads on demand: the window face (GTK, WebKit) and the chart
// engine (V8) would otherwise make every run resolve some 150 libraries it may never use. A module
// lies beside the executable that loads it.
#include <string>
#include <string_view>

#include "support/error.h"

// The entry points a module exports; everything else in it stays hidden.
#define KELVARIN_MODULE_EXPORT __attribute__((visibility("default")))

namespace kelvarin {

//! Loads `file_name` from the folder of the running executable (once; later calls return the same
//! handle) and looks up `symbol` in it. Fails with the loader's own message.
Result<void*> module_symbol(std::string_view file_name, const char* symbol);
//! Where `file_name` would be loaded from.
std::string module_path(std::string_view file_name);

}  // namespace kelvarin
