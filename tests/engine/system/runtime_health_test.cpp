// Runtime health: model server probes against the fake server, model settings, the outside
// lookups (Python, protoc) and the runtime folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/runtime_paths.h"
#include "backend/settings.h"
#include "db/fresh_db_fixture.h"
#include "engine/system/protoc.h"
#include "engine/system/runtime_health.h"
#include "fake_model_server/fake_model_server.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using RuntimeHealthTest = testing::FreshDbTest;

// Probes with fixed answers, so that the Python or protoc installed on the test machine cannot
// change a result. The lambdas hold copies, since the parameters are gone once this returns. An
// empty optional stands for a program that was not found.
HealthProbes fixed_probes(std::optional<std::vector<std::string>> python, std::optional<std::string> protoc) {
  return {[python] { return python; }, [protoc] { return protoc; }};
}

TEST_F(RuntimeHealthTest, ServerDown) {
  auto& db = start();  // OLLAMA_HOST points at a closed port
  const auto h = check_runtime_health(db, fixed_probes(std::nullopt, std::nullopt));
  EXPECT_FALSE(h.ollama_reachable);
  EXPECT_TRUE(h.models.empty());
  EXPECT_FALSE(h.chat_model_installed);
  EXPECT_FALSE(h.title_model_installed);
  EXPECT_FALSE(h.python_command);
  EXPECT_FALSE(h.protoc_path);
  // The native tools count as active even with no model server, no Python and no protoc: they
  // depend on none of the three.
  EXPECT_TRUE(h.native_tools_active);
  EXPECT_EQ(h.ollama_url, "http://127.0.0.1:9");
  EXPECT_EQ(h.runtime_dir, runtime_directory().string());
}

TEST_F(RuntimeHealthTest, ServerUpWithAndWithoutModels) {
  testing::FakeModelServer server;
  ASSERT_TRUE(server.start());
  host_.set(server.url());
  auto& db = start();
  // A server that answers with no models is still reachable, which keeps this case apart from a
  // server that is down.
  server.set_models({});
  // The Python command is found as separate words and shown joined with a space: {"py", "-3"}
  // becomes "py -3".
  auto h = check_runtime_health(db, fixed_probes(std::vector<std::string>{"py", "-3"}, "/usr/bin/protoc"));
  EXPECT_TRUE(h.ollama_reachable);
  EXPECT_TRUE(h.models.empty());
  EXPECT_EQ(h.python_command, "py -3");
  EXPECT_EQ(h.protoc_path, "/usr/bin/protoc");
  EXPECT_EQ(h.ollama_url, server.url());

  server.set_models({"qwen2.5:7b-instruct", "llama3:8b"});
  ASSERT_TRUE(set_setting(db, "default_chat_model", "llama3:8b"));
  // Names are matched whole: llama3 is not found in the list although llama3:8b is there, and the
  // setting is still reported as it was written.
  ASSERT_TRUE(set_setting(db, "title_generator_model", "llama3"));  // no tag completion
  h = check_runtime_health(db, fixed_probes(std::nullopt, std::nullopt));
  EXPECT_TRUE(h.ollama_reachable);
  EXPECT_EQ(h.models, (std::vector<std::string>{"qwen2.5:7b-instruct", "llama3:8b"}));
  EXPECT_EQ(h.chat_model, "llama3:8b");
  EXPECT_TRUE(h.chat_model_installed);
  EXPECT_EQ(h.title_model, "llama3");
  EXPECT_FALSE(h.title_model_installed);

  // The check reads the settings anew on each call: after this write the same database reports
  // another chat model than the llama3:8b before.
  ASSERT_TRUE(set_setting(db, "default_chat_model", ""));
  h = check_runtime_health(db, fixed_probes(std::nullopt, std::nullopt));
  EXPECT_EQ(h.chat_model, "qwen2.5:7b-instruct");
  EXPECT_TRUE(h.chat_model_installed);
}

TEST_F(RuntimeHealthTest, DefaultPythonProbeHonoursKelvarinPython) {
  auto& db = start();
  // The script succeeds only when its first argument is --version, so a probe that ran it in
  // another way would see it fail.
  std::ofstream("fake-python") << "#!/bin/sh\n[ \"$1\" = --version ]\n";
  fs::permissions("fake-python", fs::perms::owner_all);
  // The blanks around the path are trimmed before use, as the expected command shows. PROTOC is
  // treated differently, see the cases of FindProtocTest.
  testing::ScopedEnv python("KELVARIN_PYTHON", "  " + fs::absolute("fake-python").string() + "  ");
  // The protoc probe is null, so the check must leave it out rather than call it.
  const auto h = check_runtime_health(db, {default_health_probes().find_python, nullptr});
  EXPECT_EQ(h.python_command, fs::absolute("fake-python").string());
}

class FindProtocTest : public testing::FreshDbTest {};

// The order tried is PROTOC, then tools/bin/protoc under the current directory, then the search
// path. Relative paths here, the removal of tools included, act on the current directory, so it
// must stay the same throughout the test.
TEST_F(FindProtocTest, CandidatesInOrder) {
  start();
  // An empty search path keeps a protoc installed on the machine from answering the "nothing
  // found" case.
  testing::ScopedEnv path("PATH", "/nonexistent");
  testing::ScopedEnv protoc("PROTOC");
  std::ofstream("my-protoc") << "x";
  const std::string mine = fs::absolute("my-protoc").string();
  // The link exists but its target does not. An existence check follows links, so this counts as a
  // missing file.
  fs::create_symlink(fs::absolute("gone"), "dangling-protoc");
  const std::string dangling = fs::absolute("dangling-protoc").string();

  struct Case {
    const char* what;
    std::optional<std::string> env;
    bool local_copy;
    std::optional<std::string> expected;
  };
  const std::string local = (fs::current_path() / "tools" / "bin" / "protoc").string();
  const std::vector<Case> cases = {
      {"env names a file", mine, true, mine},
      {"env with blanks kept as given", "  " + mine + " ", false, "  " + mine + " "},
      {"env missing file falls through", "/no/such/protoc", true, local},
      {"env blank skipped", "   ", true, local},
      {"env dangling link falls through", dangling, true, local},
      {"nothing found", std::nullopt, false, std::nullopt},
  };
  // Each case starts clean: the variable is set or unset anew and tools is removed, or a copy left
  // by the case before would answer for this one.
  for (const auto& c : cases) {
    if (c.env)
      protoc.set(*c.env);
    else
      protoc.unset();
    fs::remove_all("tools");
    if (c.local_copy) fs::create_directories(local);  // a directory counts too
    EXPECT_EQ(find_protoc(), c.expected) << c.what;
  }

  // Last resort: the search path.
  protoc.unset();
  // Both earlier candidates must be gone, since either would win before the search path is looked
  // at.
  fs::remove_all("tools");
  fs::create_directories("bin");
  std::ofstream("bin/protoc") << "#!/bin/sh\n";
  fs::permissions("bin/protoc", fs::perms::owner_all);
  path.set(fs::absolute("bin").string());
  EXPECT_EQ(find_protoc(), fs::absolute("bin/protoc").string());
}

}  // namespace
}  // namespace kelvarin
