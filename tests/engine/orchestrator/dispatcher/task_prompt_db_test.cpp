// The whole task prompt with its header setting: selected artifacts and attached files under the
// configured header, the default for an empty one, hints after the command.
#include <gtest/gtest.h>

#include <fstream>

#include "backend/settings.h"
#include "engine/orchestrator/dispatcher/dispatch_db.h"
#include "engine/orchestrator/dispatcher/tool_rows.h"
#include "engine/orchestrator/dispatcher/task_prompt.h"

using namespace kelvarin;
using namespace kelvarin::dispatcher;

// The fixture adds nothing of its own; the name groups these tests, while `db_` and `start()` come
// from the base class.
class TaskPromptDbTest : public kelvarin::testing::DispatchDbTest {};

TEST_F(TaskPromptDbTest, HeaderSettingAndLayout) {
  start();
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the prompt builder reads it. The path is relative, and the marker in
  // `history` must name it the same way.
  std::ofstream("notes.txt") << "the notes";
  const std::vector<llm::ChatMessage> history{llm::ChatMessage::user("[Attached File: notes.txt (Path: notes.txt)]")};
  // This context carries two things that must not reach the CONTEXT section: the `<svg` line and
  // the artifact list, which ends at its blank line. "Earlier talk." and "More talk." should end
  // up on adjacent lines.
  const std::string context = "Earlier talk.\n<svg width=\"1\">\nSELECTED ARTIFACTS:\n- report.md\n\nMore talk.";
  const std::vector<Tool> tools{kelvarin::testing::make_tool("os_tool", "high", "Desktop control.")};

  ASSERT_TRUE(set_setting(*db_, "artifact_context_header", ""));
  const std::string with_default =
      build_task_prompt(*db_, "take a screenshot", "Capture it", context, "Step 1 done", history, tools);
  const std::string header = kDefaultArtifactContextHeader;
  // The header appears twice, once above the artifact list and once above the attached file,
  // because each block gets its own copy.
  EXPECT_TRUE(with_default.starts_with("GOAL: take a screenshot\nTASK: Capture it\n\n" + header + "\n- report.md\n\n" +
                                       header + "\n\n--- FILE: notes.txt ---\nthe notes\n--- END FILE ---\n\n\n" +
                                       "AVAILABLE TOOLS:\n- os_tool [high]: Desktop control.\n\n"))
      << with_default;
  EXPECT_NE(with_default.find("CONTEXT:\nEarlier talk.\nMore talk.\n\nPROGRESS:\nStep 1 done\n\nCOMMAND: "),
            std::string::npos);
  EXPECT_TRUE(with_default.ends_with(
      "schema.\nFor screenshot tasks, call `os_tool` with JSON like {\"action\":\"screenshot\"}. Do not open Snipping "
      "Tool or any other UI unless the user explicitly asked for that app. A native screenshot artifact counts as "
      "completion for a screenshot request.\n"));

  // Two blanks are not an empty setting: they are used untrimmed as the header, so the default
  // does not come back.
  ASSERT_TRUE(set_setting(*db_, "artifact_context_header", "  "));
  const std::string with_blanks = build_task_prompt(*db_, "g", "t", context, "", history, {});
  EXPECT_TRUE(with_blanks.starts_with("GOAL: g\nTASK: t\n\n  \n- report.md\n\n  \n\n--- FILE: ")) << with_blanks;
}
