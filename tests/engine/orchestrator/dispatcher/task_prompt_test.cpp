// The supervisor's task prompt: tools block, selected artifacts, attached files and layout.
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/tool_rows.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/orchestrator/dispatcher/task_prompt.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using kelvarin::testing::make_tool;
using kelvarin::testing::tools_named;
using namespace kelvarin::dispatcher;

TEST(TaskPrompt, ToolsBlock) {
  // With no tools the block vanishes entirely, title and usage instructions included.
  EXPECT_EQ(format_tools_block({}), "");
  Tool a = make_tool("os_tool", "high", "Desktop\ncontrol");
  Tool b = make_tool("charting");
  EXPECT_EQ(format_tool_line(a), "- os_tool [high]: Desktop\ncontrol");
  // An empty description still leaves the colon and the blank after it, so the line ends in a
  // space.
  EXPECT_EQ(format_tool_line(b), "- charting [standard]: ");
  const std::string block = format_tools_block({b});
  // `rfind` with position 0 can match at the start alone, which makes this a prefix check.
  EXPECT_EQ(block.rfind("AVAILABLE TOOLS:\n- charting [standard]: \n\nTo use a tool, respond ONLY with JSON: ", 0), 0u);
  // Taking off the one tool line leaves the fixed wording around it, counted in bytes. Any edit to
  // the instructions changes this number.
  EXPECT_EQ(block.size() - format_tool_line(b).size(), 643u);
  EXPECT_TRUE(block.ends_with("\nNever claim completion without evidence.\n\n"));
  EXPECT_TRUE(has_charting_tool({a, b}));
  // The tool name is compared with its case: "Charting" is not the charting tool.
  EXPECT_FALSE(has_charting_tool({make_tool("Charting")}));
}

TEST(TaskPrompt, SelectedArtifacts) {
  // The header is passed as a callable, so it can be looked up at the moment it is needed.
  auto header = [] { return std::string("HEADER"); };
  struct Case {
    const char* context;
    const char* block;
    const char* rest;
  };
  // The artifact list runs from the marker to the first blank line, or to the end of the text if
  // there is none, as in the fourth case, where "two" still belongs to it. An empty list still
  // yields the header with its line breaks. Just the first marker is split off: in the last case
  // the second one stays in the remaining context. Blanks or line breaks next to the cut are
  // trimmed, so "intro " becomes "intro".
  const Case cases[] = {
      {"no marker here", "", "no marker here"},
      {"before\nSELECTED ARTIFACTS:\n- a\n- b\n\nafter text", "HEADER\n- a\n- b\n\n", "before\nafter text"},
      {"intro SELECTED ARTIFACTS:", "HEADER\n\n\n", "intro"},
      {"x\nSELECTED ARTIFACTS: one\ntwo", "HEADER\none\ntwo\n\n", "x"},
      {"SELECTED ARTIFACTS: a\n\nmid\n\nSELECTED ARTIFACTS: b", "HEADER\na\n\n", "mid\n\nSELECTED ARTIFACTS: b"},
  };
  for (const auto& c : cases) {
    auto split = split_selected_artifacts(c.context, header);
    EXPECT_EQ(split.artifact_block, c.block) << c.context;
    EXPECT_EQ(split.prompt_context, c.rest) << c.context;
  }
  bool asked = false;
  // Without a marker the header callable must not run at all; the flag would show a needless
  // lookup.
  split_selected_artifacts("nothing", [&] {
    asked = true;
    return std::string();
  });
  EXPECT_FALSE(asked);
}

TEST(TaskPrompt, AttachedFiles) {
  const kelvarin::testing::TempDir dir("kelvarin-attach");
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(dir / name, std::ios::binary) << body;
    return (dir / name).string();
  };
  const std::string notes = write("notes.txt", "hello notes");
  const std::string exact = write("exact.txt", std::string(8000, 'a'));
  // The limit is 8000 bytes, and here it falls inside a two-byte character that starts at byte
  // 7999. The cut has to step back to 7999 to keep the text valid UTF-8. The full size is 7999 + 2
  // + 4 = 8005, the total named in the truncation note. The file of exactly 8000 bytes above must
  // come through whole.
  const std::string longer = write("long.txt", std::string(7999, 'b') + "\xc3\xa9" + "tail");
  // A file holding nothing but white space gets no block in the expected text.
  const std::string blank = write("blank.txt", "  \n\t\n");
  const std::string binary = write("img.png", std::string("\x89PNG\xff\xfe", 6));
  // Neither a pipe nor an endless device is read: the first would block, the second never ends.
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // The first two markers both name the notes file but differ in indentation, line ending and
  // letter case; together they yield one block. The others cover an image marker, a marker without
  // a path, unreadable kinds of file and a repeated path.
  llm::ChatMessage user = llm::ChatMessage::user(
      "see these\n  [Attached File: notes.txt (Path: " + notes + ")]\r\n[attached file: x (Path: " + notes +
      ")]\n[Attached File: exact (Path: " + exact + ")]\n[Attached Image: img (Path: " + binary +
      ")]\n[Attached File: nopath]\n[Attached File: p (Path: " + fifo +
      ")]\n[Attached File: z (Path: /dev/zero)]\n[Attached File: blank (Path: " + blank +
      ")]\n[Attached File: l (Path: " + longer + ")]\n[Attached File: again (Path: " + notes + ")]");
  llm::ChatMessage assistant = llm::ChatMessage::assistant("[Attached File: n (Path: " + notes + ")]");
  // The assistant message comes first, so if its marker were honoured an extra notes block would
  // open the text.
  const std::string text = collect_attached_files({assistant, user});

  const std::string expected_long = std::string(7999, 'b') + "\n... [truncated, 8005 total chars]";
  // Blocks follow the order of the markers, and a file attached twice is printed twice: there is
  // no removal of duplicates.
  const std::string expected = "\n--- FILE: " + notes + " ---\nhello notes\n--- END FILE ---\n" +
                               "\n--- FILE: " + exact + " ---\n" + std::string(8000, 'a') + "\n--- END FILE ---\n" +
                               "\n--- FILE: " + longer + " ---\n" + expected_long + "\n--- END FILE ---\n" +
                               "\n--- FILE: " + notes + " ---\nhello notes\n--- END FILE ---\n";
  // Comparing inside `EXPECT_TRUE` keeps a failure readable: it prints the two sizes instead of
  // some 16000 characters of text.
  EXPECT_TRUE(text == expected) << text.size() << " vs " << expected.size();
}

TEST(TaskPrompt, Layout) {
  TaskPromptParts p;
  p.goal = "G";
  p.task = "T";
  p.context = "C";
  p.progress = "P";
  // Blocks left empty add no stray blank lines, because each block brings its own line breaks.
  EXPECT_EQ(format_task_prompt(p),
            "GOAL: G\nTASK: T\n\nCONTEXT:\nC\n\nPROGRESS:\nP\n\nCOMMAND: Execute the task using tools if necessary. "
            "Final answers must use the structured JSON result schema.");
  p.artifact_block = "A\n\n";
  p.tools_block = "TOOLS\n\n";
  p.monitoring_block = "\nM\n";
  p.hints_block = "\nH\n";
  // Artifacts and tools go before the context, monitoring and hints after the command, in that
  // order.
  EXPECT_EQ(format_task_prompt(p),
            "GOAL: G\nTASK: T\n\nA\n\nTOOLS\n\nCONTEXT:\nC\n\nPROGRESS:\nP\n\nCOMMAND: Execute the task using tools if "
            "necessary. Final answers must use the structured JSON result schema.\nM\n\nH\n");
  EXPECT_EQ(std::string(kDefaultArtifactContextHeader).size(), 90u);  // 88 characters, the dash is 3 bytes
}
