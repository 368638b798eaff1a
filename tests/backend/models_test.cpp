// The installed model list and the choice of a model, against the fake model server.
#include <gtest/gtest.h>

#include "backend/models.h"
#include "backend/settings.h"
#include "db/sqlite.h"
#include "fake_model_server/fake_model_server.h"
#include "state/startup.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;

namespace {
// The list the model lookup gives when the server yields no usable one. The tests compare it as a
// whole vector, so the order counts: the last test in this file expects its first entry,
// llama3:latest, as the chosen model.
const std::vector<std::string> kFallback{"llama3:latest", "qwen2.5:7b-instruct"};
}

// Feeds the same body to both readers. list_ollama_models turns each failure into the fallback
// list, while probe_ollama_models reports unparsable text as an error and gives an empty list for
// JSON without a models array.
TEST(ModelList, ReadsNamesAndFallsBack) {
  kelvarin::testing::FakeModelServer fake;
  ASSERT_TRUE(fake.start());
  kelvarin::testing::ScopedEnv env("OLLAMA_HOST", fake.url());
  struct Case {
    const char* body;
    std::vector<std::string> list;
    // Not compared for the HTML body, where the probe has to fail. For {} it is empty although
    // list holds the fallback names.
    std::vector<std::string> probe;
    int status = 200;
  } cases[] = {
      {R"({"models":[{"name":"b:1"},{"model":"x"},{"name":7},{"name":"a:latest"}]})",
       {"b:1", "a:latest"},
       {"b:1", "a:latest"}},
      {R"({"models":[]})", {}, {}},
      {R"({})", kFallback, {}},
      {R"({"models":{}})", kFallback, {}},
      {"<html>not json</html>", kFallback, {}},
      // The status is not examined: any body is read the same way.
      {R"({"models":[{"name":"c:2"}]})", {"c:2"}, {"c:2"}, 500},
  };
  for (const auto& c : cases) {
    // Drops the rule of the previous case so that it cannot answer for this one. The new rule is
    // set for two uses, one for each of the two calls below.
    fake.clear_rules();
    fake.add_rule({{"path", "/api/tags"}, {"body", c.body}, {"status", c.status}, {"times", 2}});
    EXPECT_EQ(list_ollama_models(), c.list) << c.body;
    auto probe = probe_ollama_models();
    // A leading '<' marks the one body that is not JSON. A new unparsable body that starts
    // otherwise would be expected to parse, and an empty one must not be added, as front() needs a
    // character.
    if (std::string(c.body).front() == '<') {
      EXPECT_FALSE(probe) << c.body;
    } else {
      ASSERT_TRUE(probe) << c.body;
      EXPECT_EQ(*probe, c.probe) << c.body;
    }
  }
}

// With nothing listening, the list hides the failure behind the fallback names, while the probe
// passes on its cause.
TEST(ModelList, DeadServerGivesFallbackAndProbeError) {
  kelvarin::testing::ScopedEnv env("OLLAMA_HOST", "127.0.0.1:" + std::to_string(kelvarin::testing::closed_port()));
  EXPECT_EQ(list_ollama_models(), kFallback);
  auto probe = probe_ollama_models();
  ASSERT_FALSE(probe);
  EXPECT_NE(probe.error().to_string().find("connection refused"), std::string::npos);
}

TEST(ModelList, SilentServerFallsBackAfterTheTimeOut) {
  kelvarin::testing::FakeModelServer fake;
  ASSERT_TRUE(fake.start());
  // The answer comes well after the time-out this test sets (the fake waits it out on stopping).
  fake.add_rule({{"path", "/api/tags"}, {"delay_ms", 1000}, {"body", R"({"models":[{"name":"late:1"}]})"}});
  kelvarin::testing::ScopedEnv env("OLLAMA_HOST", fake.url());
  // The wait of 100 ms ends long before the 1000 ms delay. The delayed body is a valid list, so
  // getting the fallback here shows that the time ran out and not that the body was bad.
  EXPECT_EQ(list_ollama_models(std::chrono::milliseconds(100)), kFallback);
}

// Members are destroyed in reverse order: the database handle goes first, then the variable, the
// fake server and last the directory. The variable sits behind a pointer because its value, the
// fake's URL, is taken after the start in SetUp.
struct ResolveModel : ::testing::Test {
  kelvarin::testing::TempWorkDir dir;
  kelvarin::testing::FakeModelServer fake;
  std::unique_ptr<kelvarin::testing::ScopedEnv> env;
  DbHandle db;
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    env = std::make_unique<kelvarin::testing::ScopedEnv>("OLLAMA_HOST", fake.url());
    auto r = init_db();
    ASSERT_TRUE(r) << r.error().to_string();
    db = *r;
  }
};

// With models installed, the trimmed setting wins if it matches a name exactly, then the trimmed
// preferred name, then the first installed one: "a" does not match "a:latest", so "b:1" is taken.
// With none installed, nothing can be checked, so a setting that is not blank is used as it is,
// then the preferred name, then the default.
TEST_F(ResolveModel, PreferenceOrder) {
  struct Case {
    std::vector<std::string> installed;
    std::optional<std::string> setting;  // nullopt: no row
    std::optional<std::string> preferred;
    std::string expect;
  } cases[] = {
      {{"b:1", "a:latest"}, "a:latest", std::nullopt, "a:latest"},
      {{"b:1", "a:latest"}, " a:latest\t", std::nullopt, "a:latest"},
      {{"b:1", "a:latest"}, "A:latest", std::string("a:latest"), "a:latest"},
      {{"b:1", "a:latest"}, "a", std::nullopt, "b:1"},
      {{"b:1", "a:latest"}, std::nullopt, std::string(" b:1 "), "b:1"},
      {{}, "mistral:7b", std::nullopt, "mistral:7b"},
      {{}, "   ", std::string("p"), "p"},
      {{}, "   ", std::nullopt, "qwen2.5:7b-instruct"},
  };
  for (const auto& c : cases) {
    fake.set_models(c.installed);
    if (c.setting) {
      ASSERT_TRUE(set_setting(db, "k", *c.setting));
    } else {
      // The cases share one database, so the row an earlier case stored must be deleted to get the
      // state without a setting.
      ASSERT_TRUE(
          db.pool->with([](db::Connection& conn) { return conn.execute("DELETE FROM settings WHERE key = 'k'"); }));
    }
    EXPECT_EQ(resolve_model(db, "k", c.preferred, "qwen2.5:7b-instruct"), c.expect);
  }
}

TEST_F(ResolveModel, ServerDownUsesTheFallbackList) {
  // Replaces the address the fixture set, so the fake server is running but is not asked.
  kelvarin::testing::ScopedEnv dead("OLLAMA_HOST", "127.0.0.1:" + std::to_string(kelvarin::testing::closed_port()));
  ASSERT_TRUE(set_setting(db, "k", "qwen2.5:7b-instruct"));
  EXPECT_EQ(resolve_model(db, "k", std::nullopt, "qwen2.5:7b-instruct"), "qwen2.5:7b-instruct");
  // Here mistral:7b is missing from the fallback list, so that list's first entry wins over the
  // default passed in. With an empty list from a live server the same setting would be kept, as in
  // the test above.
  ASSERT_TRUE(set_setting(db, "k", "mistral:7b"));
  EXPECT_EQ(resolve_model(db, "k", std::nullopt, "qwen2.5:7b-instruct"), "llama3:latest");
}
