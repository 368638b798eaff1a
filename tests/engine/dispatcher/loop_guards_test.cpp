// Loop guards: hand-drawn charts, alternate tools, the unreachable-model message, which calls
// fall under computer supervision, and how desktop actions are named and targeted.
#include <gtest/gtest.h>

#include "engine/dispatcher/tool_rows.h"

#include "engine/orchestrator/dispatcher/loop_guards.h"

using namespace kelvarin;
using kelvarin::testing::make_tool;
using kelvarin::testing::tools_named;
using namespace kelvarin::dispatcher;

TEST(LoopGuards, ManualChart) {
  const std::pair<const char*, bool> cases[] = {
      {"here <SVG width='1'></svg>", true},
      {"---CHART_SVG---\n<svg></svg>", false},
      {"---CHART_SVG---\n```html\n<div/>", true},
      {"```XML\n<a/>", true},
      {"<!-- chart data -->", true},
      {"<!-- svg -->", true},
      {"a plain answer", false},
      {"```json\n{}\n```", false},
  };
  for (const auto& [text, out] : cases) EXPECT_EQ(looks_like_manual_chart(text), out) << text;
}

TEST(LoopGuards, AlternateTool) {
  const std::vector<Tool> web{make_tool("http_request"), make_tool("stealth_browse")};
  const std::vector<Tool> search_only{make_tool("stealth_search"), make_tool("http_request")};
  EXPECT_EQ(alternate_tool_for_loop("http_request", web), "stealth_browse");
  EXPECT_EQ(alternate_tool_for_loop("stealth_browse", web), "http_request");
  EXPECT_EQ(alternate_tool_for_loop("stealth_search", search_only), "http_request");
  EXPECT_EQ(alternate_tool_for_loop("http_request", search_only), std::nullopt);
  EXPECT_EQ(alternate_tool_for_loop("os_tool", web), std::nullopt);
  EXPECT_EQ(alternate_tool_for_loop("HTTP_REQUEST", web), std::nullopt);
}

TEST(LoopGuards, ModelBackendUnavailable) {
  const std::string message =
      "Model backend unavailable. Kelvarin could not reach Ollama on `http://localhost:11434`.\n\nStart Ollama with "
      "`ollama serve`, verify it with `ollama list`, then retry the task.";
  for (const char* err : {"error sending request for url (http://127.0.0.1:9/api/chat)", "Connection refused",
                          "OLLAMA says no", "POST localhost:11434 failed", "dns error: no host", "/api/embed 500"})
    EXPECT_EQ(model_backend_unavailable_message(err), message) << err;
  EXPECT_EQ(model_backend_unavailable_message("model returned invalid JSON"), std::nullopt);
}

TEST(LoopGuards, RequiresComputerSupervision) {
  struct Case {
    const char* domain;
    const char* tool;
    const char* safety;
    bool supervised;
  };
  const Case cases[] = {
      {"web", "os_tool", "standard", true},         {"web", "charting", "high", false},
      {"desktop", "vision_analysis", "low", false}, {"desktop", "vision_analysis", "high", true},
      {"computer", "vision_analysis", "dangerous", true}, {"desktop", "vision_analysis", "High", false},
      {"computer", "charting", "low", true},        {"Desktop", "charting", "high", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(requires_computer_supervision(c.domain, c.tool, c.safety), c.supervised) << c.domain << " " << c.tool;
}

TEST(LoopGuards, ExtractActionTarget) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"app":"  ","window":" Calculator "})", "Calculator"},
      {R"({"url":"https://x.example"})", "https://x.example"},
      {R"({"app":7,"process":"notepad"})", "notepad"},
      {R"({"action":"screenshot"})", std::nullopt},
      {R"("notepad")", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(extract_action_target(Json::parse(in)), out) << in;
}

TEST(LoopGuards, DescribeComputerAction) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"input":"  Open Chrome ","action":"launch"})", "os_tool -> Open Chrome"},
      {R"({"action":"focus_element","name":" Search ","control_type":"Edit"})",
       "os_tool -> focus_element (name=Search, control_type=Edit)"},
      {R"({"action":"invoke_element","selector":" #ok ","name":"x"})", "os_tool -> invoke_element (#ok)"},
      {R"({"action":"invoke_element","class_name":"Btn","automation_id":"a"})",
       "os_tool -> invoke_element (automation_id=a, class=Btn)"},
      {R"({"action":"focus_element","app":"notepad"})", "os_tool -> focus_element (notepad)"},
      {R"({"action":"launch","app":"  "})", "os_tool -> launch ()"},
      {R"({"action":" screenshot "})", "os_tool -> screenshot"},
      {R"({"window":" Paint ","target":"t"})", "os_tool -> t"},
      {R"({"x":1})", "os_tool -> {\"x\":1}"},
      {"null", "os_tool -> null"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(describe_computer_action("os_tool", Json::parse(in)), out) << in;
}

TEST(LoopGuards, StripUiaBlockedPrefix) {
  EXPECT_EQ(strip_uia_blocked_prefix("Tool 'os_tool' failed: UIA_BLOCKED:  {\"a\":1}\nmore"), "{\"a\":1}\nmore");
  EXPECT_EQ(strip_uia_blocked_prefix("x UIA_BLOCKED: {\"n\":1} UIA_BLOCKED: 2"), "{\"n\":1} UIA_BLOCKED: 2");
  EXPECT_EQ(strip_uia_blocked_prefix("UIA_BLOCKED:   "), "");
  EXPECT_EQ(strip_uia_blocked_prefix("uia_blocked: x"), std::nullopt);
}
