// Loop guards: hand-drawn charts, alternate tools, the unreachable-model message, which calls
// fall under computer supervision, and how desktop actions are named and targeted.
#include <gtest/gtest.h>

#include <unicode/uniset.h>

#include <cstdlib>

#include <fmt/format.h>

#include "engine/orchestrator/dispatcher/tool_rows.h"

#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "support_lib/temp_dir.h"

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
      {"<think>I could write <svg> by hand.</think>\nSales rose by 4%.", false},
      {"<thinking>Maybe ```html</thinking>\nSales rose by 4%.", false},
      {"<think>\nI will draw it myself: <svg width='1'></svg>", false},
      {"A ```html table would do.</think>\nSales rose by 4%.", false},
      {"<think>Draw it.</think>\n<svg width='1'></svg>", true},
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
  kelvarin::testing::ScopedEnv ollama_host("OLLAMA_HOST");
  for (const auto& [host, address] :
       {std::pair<const char*, const char*>{"", "http://localhost:11434"}, {"10.0.0.7:8080", "http://10.0.0.7:8080"}}) {
    ollama_host.set(host);
    // The guide names the address in use.
    const std::string message = std::string("Model backend unavailable. Kelvarin could not reach Ollama on `") +
                                address +
                                "`.\n\nStart Ollama with `ollama serve`, verify it with `ollama list`, then retry the "
                                "task.";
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
  const Case cases[] = {
      {"web", "os_tool", "standard", true},
      {"web", "charting", "high", false},
      {"desktop", "vision_analysis", "low", false},
      {"desktop", "vision_analysis", "high", true},
      {"computer", "vision_analysis", "dangerous", true},
      {"desktop", "vision_analysis", "High", false},
      {"computer", "charting", "low", true},
      {"Desktop", "charting", "high", false},
      // Launching starts a program on the desktop whatever domain asks for it.
      {"quaverly", "app_launcher", "standard", true},
      {"chat", "app_launcher", "low", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(requires_computer_supervision(c.domain, c.tool, c.safety), c.supervised) << c.domain << " " << c.tool;
}

TEST(LoopGuards, ActsOnDesktop) {
  EXPECT_TRUE(acts_on_desktop("os_tool", std::nullopt));
  EXPECT_TRUE(acts_on_desktop("app_launcher", "app_launcher"));
  EXPECT_TRUE(acts_on_desktop("paddle_ui_automation", "agents-scripts/desktop/paddle_ui_automation.py"));
  EXPECT_FALSE(acts_on_desktop("stealth_search", "agents-scripts/stealth/stealth_search.py"));
  EXPECT_FALSE(acts_on_desktop("charting", std::nullopt));
}

// The allowlist sees every text the tool may take its target from, under whatever key it stands.
TEST(LoopGuards, AllowlistTargets) {
  using Strings = std::vector<std::string>;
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
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"app":"  ","window":" Calculator "})", "Calculator"},
      {R"({"url":"https://x.example"})", "https://x.example"},
      {R"({"app":7,"process":"notepad"})", "notepad"},
      {R"({"action":"screenshot"})", std::nullopt},
      {R"("notepad")", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(extract_action_target(Json::parse(in)), out) << in;
}

// Other tools: the whole input the tool gets, every member as given and in its order (spaces
// around a name, a member no rule reads, a long text), with runs of spaces and invisible
// characters written out.
TEST(LoopGuards, DescribeComputerAction) {
  const std::string long_text(300, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {R"({"input":"  Open Chrome ","action":"launch"})",
       R"(ui -> {"input":"" + 2 spaces + "Open Chrome ","action":"launch"})"},
      {R"({"action":"focus_element","name":" Search ","control_type":"Edit"})",
       R"(ui -> {"action":"focus_element","name":" Search ","control_type":"Edit"})"},
      {R"({"action":"invoke_element","selector":"#ok","name":"x"})",
       R"(ui -> {"action":"invoke_element","selector":"#ok","name":"x"})"},
      {R"({"action":"launch","app":"gedit","args":"; rm -rf ~"})",
       R"(ui -> {"action":"launch","app":"gedit","args":"; rm -rf ~"})"},
      {R"({"action":"do **this**"})", R"(ui -> {"action":"do **this**"})"},
      {R"({"window":"Paint","target":"t"})", R"(ui -> {"window":"Paint","target":"t"})"},
      {R"({"x":"a   b"})", R"(ui -> {"x":"a" + 3 spaces + "b"})"},
      {R"({"text":"echo hi\u200B\u00A0; rm"})", R"(ui -> {"text":"echo hi\u{200B}\u{00A0}; rm"})"},
      {R"({"x":"`a` ---CHART_SVG---"})", R"(ui -> {"x":"\`a\` --\u{002D}CHART_SVG--\u{002D}"})"},
      {R"({"text":")" + long_text + R"("})", R"(ui -> {"text":")" + long_text + R"("})"},
      {R"("notepad")", R"(ui -> "notepad")"},
      {"null", "ui -> null"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(describe_computer_action("ui", Json::parse(in)), out) << in;
}

// The desktop tool: the action it will take, read as the tool reads it, with the text, keys,
// position, program, path or address it will use. Free text is quoted whole (what the user
// approves is all that runs), its invisible characters and the marks that open code or blocks in
// a reply written out, and runs of spaces counted, so nothing can hide at the end of a long line.
TEST(LoopGuards, DescribeDesktopAction) {
  const std::string long_text(250, 'x');
  std::string accents;
  for (int i = 0; i < 201; ++i) accents += "é";
  const std::pair<Json, std::string> cases[] = {
      {Json{{"action", "type_text"}, {"text", "echo hi" + std::string(250, ' ') + "; rm -rf ~"}},
       R"(os_tool -> type_text "echo hi" + 250 spaces + "; rm -rf ~")"},
      {Json{{"action", "type_text"}, {"text", "a  b c"}}, R"(os_tool -> type_text "a" + 2 spaces + "b c")"},
      // spaces that pass for a plain one, and a line of only spaces
      {Json{{"action", "type_text"}, {"text", "a\u00A0b\u3000c\u2009d"}},
       R"(os_tool -> type_text "a\u{00A0}b\u{3000}c\u{2009}d")"},
      {Json{{"action", "type_text"}, {"text", "x\n   \ny"}}, R"(os_tool -> type_text "x\n" + 3 spaces + "\ny")"},
      // a quote in the text is escaped, so a made-up count cannot pass for a real one
      {Json{{"action", "type_text"}, {"text", "a\" + 9 spaces + \"b"}},
       R"(os_tool -> type_text "a\" + 9 spaces + \"b")"},
      {Json::parse(R"({"action":"launch","app":"gedit    --new"})"),
       R"(os_tool -> launch "gedit" + 4 spaces + "--new")"},
      // the tool types the text trimmed, so the description shows it trimmed
      {Json::parse(R"({"action":"type_text","text":" rm -rf ~/Documents\nexit\n"})"),
       R"(os_tool -> type_text "rm -rf ~/Documents\nexit")"},
      // a request text names the text and, read as a selector, the control it goes into
      {Json::parse(R"({"input":"type hello \"world\""})"),
       R"(os_tool -> type_text "hello \"world\"" into (selector="type hello \"world\""))"},
      {Json::parse(R"({"action":"type_text","text":"<b>**x**</b> [a](http://e.test) `c` \\"})"),
       R"(os_tool -> type_text "<b>**x**</b> [a](http://e.test) \`c\` \\")"},
      {Json::parse(R"({"action":"type_text","text":"a\u202Eb\u200Bc\td\u0007"})"),
       R"(os_tool -> type_text "a\u{202E}b\u{200B}c\td\u{0007}")"},
      {Json{{"action", "type_text"}, {"text", long_text}}, "os_tool -> type_text \"" + long_text + "\""},
      {Json{{"action", "type_text"}, {"text", accents}}, "os_tool -> type_text \"" + accents + "\""},
      {Json::parse(R"({"action":"type_text"})"), "os_tool -> type_text (no text given)"},
      {Json::parse(R"({"action":"click","x":1200,"y":20})"), "os_tool -> click at (1200, 20)"},
      {Json::parse(R"({"action":"double_click","coords":[5,6]})"), "os_tool -> double_click at (5, 6)"},
      {Json::parse(R"({"action":"move_mouse","x":"7","y":8})"), "os_tool -> move_mouse at (7, 8)"},
      {Json::parse(R"({"action":"right_click"})"), "os_tool -> right_click (no position given)"},
      {Json::parse(R"({"action":"hotkey","keys":["ctrl","alt","t"]})"), "os_tool -> hotkey ctrl+alt+t"},
      {Json::parse(R"({"action":"press_key","key":"Enter"})"), "os_tool -> press_key Enter"},
      {Json::parse(R"({"action":"launch","app":"gedit"})"), R"(os_tool -> launch "gedit")"},
      {Json::parse(R"({"input":"launch xterm -e sh"})"), R"(os_tool -> launch "xterm -e sh")"},
      {Json::parse(R"({"action":"open_url","url":"https://example.test/a"})"),
       R"(os_tool -> open_url "https://example.test/a")"},
      {Json::parse(R"({"action":"read_file","path":"/etc/hosts"})"), R"(os_tool -> read_file "/etc/hosts")"},
      {Json::parse(R"({"action":"scroll","direction":"up","amount":5})"), "os_tool -> scroll up by 5"},
      {Json::parse(R"({"action":"wait","milliseconds":20000})"), "os_tool -> wait 20000 ms"},
      {Json::parse(R"({"action":"wait","milliseconds":90000})"), "os_tool -> wait 30000 ms"},
      {Json::parse(R"({"action":"screenshot"})"), "os_tool -> screenshot"},
      {Json::parse(R"({"action":"list_windows"})"), "os_tool -> list_windows"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(describe_computer_action("os_tool", in), out) << in.dump();
}

// Every character a reader cannot see is written out in the prompt, each member of the property
// sets included: one that reorders the line (U+061C turns `kill 101 202 303` into `kill 101303
// 202` on screen) as much as one that hides.
TEST(LoopGuards, DescribeWritesOutEveryInvisibleCharacter) {
  EXPECT_EQ(describe_computer_action("os_tool", Json{{"action", "type_text"}, {"text", "kill 101\u061C 202 303"}}),
            R"(os_tool -> type_text "kill 101\u{061C} 202 303")");
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(u"[[:Cc:][:Default_Ignorable_Code_Point:][:Bidi_Control:]"
                                         u"[[:White_Space:]-[\\u0020]][\\u115F\\u1160\\u2800\\u3164\\uFFA0]]"),
                      status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  set.removeAllStrings();
  for (int32_t r = 0; r < set.getRangeCount(); ++r)
    for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c) {
      std::string ch;
      icu::UnicodeString(c).toUTF8String(ch);
      const std::string written = c == '\n'   ? "\\n"
                                  : c == '\r' ? "\\r"
                                  : c == '\t' ? "\\t"
                                              : fmt::format("\\u{{{:04X}}}", c);
      ASSERT_EQ(describe_computer_action("os_tool", Json{{"action", "type_text"}, {"text", "a" + ch + "b"}}),
                "os_tool -> type_text \"a" + written + "b\"")
          << std::hex << c;
    }
}

TEST(LoopGuards, ActionInReplyIsCode) {
  EXPECT_EQ(action_in_reply(R"(os_tool -> type_text "**x**")"), R"(```os_tool -> type_text "**x**"```)");
  EXPECT_EQ(action_in_reply("a`b"), "```a\\`b```");
}

TEST(LoopGuards, StripUiaBlockedPrefix) {
  EXPECT_EQ(strip_uia_blocked_prefix("Tool 'os_tool' failed: UIA_BLOCKED:  {\"a\":1}\nmore"), "{\"a\":1}\nmore");
  EXPECT_EQ(strip_uia_blocked_prefix("x UIA_BLOCKED: {\"n\":1} UIA_BLOCKED: 2"), "{\"n\":1} UIA_BLOCKED: 2");
  EXPECT_EQ(strip_uia_blocked_prefix("UIA_BLOCKED:   "), "");
  EXPECT_EQ(strip_uia_blocked_prefix("uia_blocked: x"), std::nullopt);
}
