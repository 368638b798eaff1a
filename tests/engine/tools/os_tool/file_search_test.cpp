// File search: tokens, scores and ranking of the workspace listing (real `rg`), and the helper's
// search of the user's folders when the listing finds nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/tools/os_tool/file_search.h"
#include "engine/tools/os_tool/os_tool.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::os_tool;
namespace fs = std::filesystem;

namespace {

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_.set(KELVARIN_DESKTOP_HELPER_PATH);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "work");
    fs::current_path(root_ / "work");
    home_.set((root_ / "home").string());
  }
  //! A file under the working directory ("home/..." lands in the home folder instead).
  void touch(const fs::path& rel) {
    const fs::path p = rel.begin()->string() == "home" ? root_ / rel : work() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path work() const { return root_ / "work"; }
  Json search(const std::string& query) {
    auto answer = run_os_tool(Json{{"action", "find_files"}, {"query", query}});
    EXPECT_TRUE(answer) << (answer ? "" : tool_error_message(answer.error()));
    return answer ? Json::parse(*answer) : Json();
  }
  // Put back when the test ends: later tests in the same process must not inherit them.
  kelvarin::testing::ScopedCurrentPath cwd_;
  kelvarin::testing::ScopedEnv helper_{"KELVARIN_DESKTOP_HELPER"};
  kelvarin::testing::ScopedEnv home_{"HOME"};
  kelvarin::testing::TempDir root_{"kelvarin-find"};
};

}  // namespace

TEST(FileSearchScore, TokensAndScores) {
  EXPECT_EQ(query_tokens("find my resume.pdf"), (std::vector<std::string>{"resume", "pdf"}));
  EXPECT_EQ(query_tokens("budget.xlsx"), (std::vector<std::string>{"budget", "xlsx"}));
  EXPECT_EQ(query_tokens("the file"), (std::vector<std::string>{"the file"}));
  EXPECT_EQ(query_tokens("find files"), (std::vector<std::string>{"find files"}));
  EXPECT_EQ(query_tokens("   "), (std::vector<std::string>{}));

  struct Case {
    const char* query;
    const char* line;
    int score;  // 0: no candidate
  };
  const Case cases[] = {
      {"find my resume.pdf", "docs/Resume.pdf", 80},
      {"find my resume.pdf", "Desktop/Resume.pdf", 85},
      {"budget.xlsx", "Budget.xlsx", 280},
      {"report report", "Report.txt", 2 * 40},
      {"zzz", "desktop/other.txt", 5},
      {"zzz", "other.txt", 0},
      {"zzz", "kelvarin/src/main.cpp", 40},
      {"Grüße", "Grüße.txt", 30 + 10},
  };
  for (const auto& c : cases) {
    auto tokens = query_tokens(c.query);
    std::string lower_needle;
    for (char ch : std::string(c.query))
      lower_needle += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto scored = score_file_match("/w", lower_needle, tokens, std::string("  ") + c.line + "\r");
    if (c.score == 0) {
      EXPECT_FALSE(scored) << c.line;
    } else {
      ASSERT_TRUE(scored) << c.line;
      EXPECT_EQ(scored->score, c.score) << c.query << " / " << c.line;
      EXPECT_EQ(scored->path, fs::path("/w") / c.line);
    }
  }
}

TEST(FileSearchScore, MatchRecord) {
  const std::pair<const char*, const char*> cases[] = {
      {"/w/a/Résumé.PDF", R"({"name":"Résumé.PDF","path":"/w/a/Résumé.PDF","directory":"/w/a","extension":".PDF"})"},
      {"/w/.bashrc", R"({"name":".bashrc","path":"/w/.bashrc","directory":"/w","extension":""})"},
      {"/w/file.", R"({"name":"file.","path":"/w/file.","directory":"/w","extension":"."})"},
      {"/w/Makefile", R"({"name":"Makefile","path":"/w/Makefile","directory":"/w","extension":""})"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(to_compact(file_match_record({1, path})), want);
}

TEST_F(Workspace, FastPathRanksBestFirstAndCapsAtTwenty) {
  touch("reports/budget.xlsx");
  touch("Budget.xlsx");
  touch("old/budget-2023.xlsx");
  touch("B.txt");
  touch("a.txt");
  for (int i = 0; i < 25; ++i) touch("many/xlsx-" + std::to_string(i) + ".txt");
  const Json answer = search("budget.xlsx");
  EXPECT_EQ(answer["action"], "find_files");
  EXPECT_EQ(answer["query"], "budget.xlsx");
  EXPECT_EQ(answer["source"], "workspace_fast_path");
  EXPECT_EQ(answer["roots"], Json::array({work().string()}));
  ASSERT_EQ(answer["results"].size(), 20u);
  // 280 for both exact names; equal scores follow byte order of the whole path.
  EXPECT_EQ(answer["results"][0]["path"], (work() / "Budget.xlsx").string());
  EXPECT_EQ(answer["results"][1]["path"], (work() / "reports/budget.xlsx").string());
  EXPECT_EQ(answer["results"][2]["name"], "budget-2023.xlsx");
  EXPECT_EQ(answer["results"][2]["extension"], ".xlsx");
}

TEST_F(Workspace, NonAsciiNamesSurvive) {
  touch("Grüße/résumé.pdf");
  const Json answer = search("résumé");
  ASSERT_EQ(answer["results"].size(), 1u);
  EXPECT_EQ(answer["results"][0]["name"], "résumé.pdf");
  EXPECT_EQ(answer["results"][0]["directory"], (work() / "Grüße").string());
}

TEST_F(Workspace, HelperSearchesHomeFoldersWhenTheWorkspaceHasNothing) {
  touch("home/Documents/Quarterly Plan.odt");
  touch("home/Documents/notes/plan-b.txt");
  touch("unrelated.txt");
  const Json answer = search("quarterly plan");
  EXPECT_FALSE(answer.contains("source"));
  EXPECT_EQ(answer["roots"], Json::array({work().string(), (root_ / "home/Documents").string()}));
  ASSERT_GE(answer["results"].size(), 1u);
  EXPECT_EQ(answer["results"][0]["name"], "Quarterly Plan.odt");
}

TEST_F(Workspace, HelperSearchRunsWithoutRgAndAnswersAList) {
  touch("one-match.txt");
  const Json answer = [&] {
    kelvarin::testing::ScopedEnv no_rg("PATH", "/nonexistent");
    return search("one-match");
  }();
  EXPECT_FALSE(answer.contains("source"));
  EXPECT_EQ(answer["roots"], work().string());  // the only root is written as a bare text
  ASSERT_TRUE(answer["results"].is_array());
  ASSERT_EQ(answer["results"].size(), 1u);
  EXPECT_EQ(answer["results"][0]["name"], "one-match.txt");

  const Json none = search("no-such-thing-anywhere");
  EXPECT_EQ(none["results"], Json::array());
}
