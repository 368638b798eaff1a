// Loop guards: hand-drawn charts, alternate tools, the unreachable-model message, which calls
// fall under computer supervision, and how desktop actions are named and targeted.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/dispatcher/tool_rows.h"

#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using kelvarin::testing::make_tool;
using kelvarin::testing::tools_named;
using namespace kelvarin::dispatcher;

// Pins down the small decision rules around a supervisor's tool loop, mostly as tables of inputs
// and expected results walked by one loop. The failing input is streamed into the message, so a
// broken row names itself. Tool inputs are written as JSON text and parsed just before the call,
// which lets a row hold odd shapes such as null or a bare string. The message for an unreachable
// model also depends on the environment, so that test sets OLLAMA_HOST itself.
TEST(LoopGuards, ManualChart) {
  // SVG markup counts as hand-drawn unless the ---CHART_SVG--- marker introduces it, but an html
  // fence after that marker still counts. Tags and fence names match in either case, and a json
  // fence is harmless.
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
  // http_request and stealth_browse replace each other when both are at hand. stealth_search falls
  // back to http_request, but not the other way round, so with search_only http_request has no
  // alternate. Names are compared with their case.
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
  kelvarin::testing::ScopedEnv ollama_host("OLLAMA_HOST");
  for (const auto& [host, address] : {std::pair<const char*, const char*>{"", "http://localhost:11434"},
                                      {"10.0.0.7:8080", "http://10.0.0.7:8080"}}) {
    ollama_host.set(host);
    // The guide names the address in use.
    const std::string message = std::string("Model backend unavailable. Kelvarin could not reach Ollama on `") +
                                address +
                                "`.\n\nStart Ollama with `ollama serve`, verify it with `ollama list`, then retry the "
                                "task.";
    // One clue is enough, in either case of letters. The first error names port 9, yet the message
    // shows the address from OLLAMA_HOST, not the one in the error.
    for (const char* err : {"error sending request for url (http://127.0.0.1:9/api/chat)", "Connection refused",
                            "OLLAMA says no", "POST localhost:11434 failed", "dns error: no host", "/api/embed 500"})
      EXPECT_EQ(model_backend_unavailable_message(err), message) << err;
  }
  EXPECT_EQ(model_backend_unavailable_message("model returned invalid JSON"), std::nullopt);
  // A slow answer came from a server that is running.
  EXPECT_EQ(model_backend_unavailable_message("error sending request for url (http://x/api/chat): operation timed out"),
            std::nullopt);
}

TEST(LoopGuards, RequiresComputerSupervision) {
  struct Case {
    const char* domain;
    const char* tool;
    const char* safety;
    bool supervised;
  };
  // os_tool and app_launcher are supervised in the web, quaverly and chat rows, whatever the
  // safety level there. vision_analysis on desktop depends on the level: low is free, high is
  // supervised, and "High" does not match because case counts. The same holds for the domain, as
  // "Desktop" shows.
  const Case cases[] = {
      {"web", "os_tool", "standard", true},         {"web", "charting", "high", false},
      {"desktop", "vision_analysis", "low", false}, {"desktop", "vision_analysis", "high", true},
      {"computer", "vision_analysis", "dangerous", true}, {"desktop", "vision_analysis", "High", false},
      {"computer", "charting", "low", true},        {"Desktop", "charting", "high", false},
      // Launching starts a program on the desktop whatever domain asks for it.
      {"quaverly", "app_launcher", "standard", true}, {"chat", "app_launcher", "low", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(requires_computer_supervision(c.domain, c.tool, c.safety), c.supervised) << c.domain << " " << c.tool;
}

TEST(LoopGuards, ActsOnDesktop) {
  // The second argument is the tool's script path; os_tool counts as a desktop tool without one.
  EXPECT_TRUE(acts_on_desktop("os_tool", std::nullopt));
  EXPECT_TRUE(acts_on_desktop("app_launcher", "app_launcher"));
  EXPECT_TRUE(acts_on_desktop("paddle_ui_automation", "agents-scripts/desktop/paddle_ui_automation.py"));
  EXPECT_FALSE(acts_on_desktop("stealth_search", "agents-scripts/stealth/stealth_search.py"));
  EXPECT_FALSE(acts_on_desktop("charting", std::nullopt));
}

// The allowlist sees every text the tool may take its target from, under whatever key it stands.
TEST(LoopGuards, AllowlistTargets) {
  using Strings = std::vector<std::string>;
  // Values are trimmed, blank ones dropped, and JSON inside an input string is unpacked. For
  // os_tool the action word is cut off, so "launch xterm" gives xterm, while ui_automation keeps
  // the whole command line. The order is not that of the JSON: name xterm with input gedit gives
  // gedit first, and path with window gives the window first.
  const std::tuple<const char*, const char*, Strings> cases[] = {
      {"app_launcher", R"({"app":"xterm"})", {"xterm"}},
      {"app_launcher", R"({"input":" xterm "})", {"xterm"}},
      {"app_launcher", R"({"input":"{\"app\":\"xterm\"}"})", {"xterm"}},
      {"app_launcher", R"({"name":"xterm","input":"gedit"})", {"gedit", "xterm"}},
      {"os_tool", R"({"action":"launch","name":"xterm"})", {"xterm"}},
      {"os_tool", R"({"input":"launch xterm"})", {"xterm"}},
      {"os_tool", R"({"action":"focus","query":"Terminal"})", {"Terminal"}},
      {"os_tool", R"({"action":"screenshot"})", {}},
      {"ui_automation", R"({"input":"launch --app xterm","target":"  "})", {"launch --app xterm"}},
      {"ui_automation", R"({"path":"/tmp/x","window":"Files"})", {"Files", "/tmp/x"}},
  };
  for (const auto& [tool, input, targets] : cases)
    EXPECT_EQ(allowlist_targets(tool, Json::parse(input)), targets) << tool << " " << input;
}

TEST(LoopGuards, ExtractActionTarget) {
  // The first usable string wins. A blank app or the number 7 is passed over for the next key, and
  // a value that is no object has no target.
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
  // input beats action, so the first row shows "Open Chrome" and not launch. For element actions a
  // selector beats the name, and without one the known properties are listed in parentheses. A
  // blank app leaves empty parentheses after launch, while screenshot gets none. Without input and
  // action, target beats window, and if nothing fits the raw JSON is shown.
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
  // Drops everything up to the first marker and the blanks after it, but keeps later lines and any
  // second marker.
  EXPECT_EQ(strip_uia_blocked_prefix("Tool 'os_tool' failed: UIA_BLOCKED:  {\"a\":1}\nmore"), "{\"a\":1}\nmore");
  EXPECT_EQ(strip_uia_blocked_prefix("x UIA_BLOCKED: {\"n\":1} UIA_BLOCKED: 2"), "{\"n\":1} UIA_BLOCKED: 2");
  // A marker with nothing behind it gives an empty string, which differs from nullopt for no
  // marker at all.
  EXPECT_EQ(strip_uia_blocked_prefix("UIA_BLOCKED:   "), "");
  EXPECT_EQ(strip_uia_blocked_prefix("uia_blocked: x"), std::nullopt);
}
