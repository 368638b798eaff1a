// Modules and libraries loaded on demand: `info` loads neither the window's libraries, nor the
// chart engine's, nor the HTTP client's, and a module or library that is missing or incomplete
// fails with the loader's reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/tools/chart_engine_module.h"
#include "platform/process_runner.h"
#include "support/lazy_library.h"
#include "support/module_loader.h"
#include "support_lib/temp_dir.h"

namespace kelvarin {
namespace {

// The first run creates the database and asks the model server for a model to seed it with; a
// later run sends no request at all.
TEST(ModuleLoader, InfoLoadsNoWindowChartOrHttpLibrary) {
  testing::TempWorkDir dir;
  ProcessOptions run;
  run.argv = {KELVARIN_PATH, "info"};
  run.cwd = dir.path().string();
  run.env = {{"OLLAMA_HOST", "http://127.0.0.1:9"}};
  run.timeout = std::chrono::seconds(60);
  auto first = run_process(run);
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(first->success()) << first->stderr_text;
  // The loader names every object it maps, at start and by dlopen alike.
  run.env.emplace_back("LD_DEBUG", "files");
  auto result = run_process(run);
  ASSERT_TRUE(result) << result.error().to_string();
  ASSERT_TRUE(result->success()) << result->stderr_text;
  ASSERT_NE(result->stderr_text.find("file=libsqlite3"), std::string::npos) << "no loader trace to look at";
  for (const char* library :
       {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libnode", "kelvarin-window.so",
        "kelvarin-charts.so", "libcurl", "libssh2", "libldap", "libgssapi_krb5", "libnghttp2", "librtmp"}) {
    EXPECT_EQ(result->stderr_text.find(std::string("file=") + library), std::string::npos) << library << " was loaded";
  }
}

TEST(ModuleLoader, FailsWithTheReason) {
  struct Case {
    const char* module;
    const char* symbol;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"kelvarin-no-such-module.so", "anything", "cannot load " + module_path("kelvarin-no-such-module.so") + ": "},
      {kChartModule, "no_such_entry_point", "cannot find no_such_entry_point in " + module_path(kChartModule)},
  };
  for (const auto& c : cases) {
    auto found = module_symbol(c.module, c.symbol);
    ASSERT_FALSE(found) << c.module;
    EXPECT_EQ(found.error().to_string().rfind(c.error_start, 0), 0u) << found.error().to_string();
  }
  // The module beside the executable is found and gives its entry point.
  EXPECT_TRUE(module_symbol(kChartModule, kChartRenderSymbol));
  EXPECT_EQ(std::filesystem::path(module_path(kChartModule)).parent_path(),
            std::filesystem::path(KELVARIN_PATH).parent_path());
}

TEST(LazyLibrary, FillsTheTableOrFailsWithTheReason) {
  struct Table {
    KELVARIN_LAZY_FUNCTION(strlen);
  } table;
  ASSERT_TRUE(load_functions("libc.so.6", {KELVARIN_LAZY_SLOT(table, strlen)}));
  EXPECT_EQ(table.strlen("four"), 4u);

  struct Case {
    const char* soname;
    const char* function;
    const char* error_start;
  } cases[] = {
      {"libkelvarin-no-such-library.so.1", "strlen", "cannot load libkelvarin-no-such-library.so.1: "},
      {"libc.so.6", "kelvarin_no_such_function", "cannot find kelvarin_no_such_function in libc.so.6"},
  };
  for (const auto& c : cases) {
    void* slot = nullptr;
    auto loaded = load_functions(c.soname, {{&slot, c.function}});
    ASSERT_FALSE(loaded) << c.soname;
    EXPECT_EQ(loaded.error().to_string().rfind(c.error_start, 0), 0u) << loaded.error().to_string();
  }
}

}  // namespace
}  // namespace kelvarin
