// The argument readers of os_tool: integers, positions, the text to type, action targets and the
// window a call acts on.
#include <gtest/gtest.h>

#include "engine/tools/os_tool/acting_window.h"
#include "engine/tools/os_tool/gate_members.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/os_tool_args.h"

using namespace kelvarin;
using namespace kelvarin::os_tool;

TEST(OsToolArgs, IntegerArg) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {R"({"ms":200})", 200},
      {R"({"ms":" 7 "})", 7},
      {R"({"ms":"+8"})", 8},
      {R"({"ms":"-20"})", -20},
      {R"({"ms":"7px"})", std::nullopt},
      {R"({"ms":1.5})", std::nullopt},
      {R"({"ms":100.0})", std::nullopt},
      {R"({"ms":"+"})", std::nullopt},
      {R"({"ms":""})", std::nullopt},
      {R"({"ms":"9223372036854775808"})", std::nullopt},
      {R"({"ms":"-9223372036854775808"})", INT64_MIN},
      {R"({"ms":18446744073709551615})", std::nullopt},
      {R"({"ms":true})", std::nullopt},
      {R"({"ms":"x","duration_ms":1500})", 1500},
      {R"({"duration_ms":"1500"})", 1500},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(integer_arg(Json::parse(in), {"ms", "duration_ms"}), want) << in;
  EXPECT_EQ(integer_arg(Json(5), {"ms"}), std::nullopt);
}

TEST(OsToolArgs, CoordinateArgs) {
  using Pos = std::optional<std::pair<int32_t, int32_t>>;
  const std::pair<const char*, Pos> cases[] = {
      {R"({"x":"100","y":"-20"})", std::make_pair(100, -20)},
      {R"({"x":100.0,"y":20})", std::nullopt},
      {R"({"x":5,"coords":[1,2]})", std::make_pair(1, 2)},
      {R"({"x":" 7 ","y":"+8"})", std::make_pair(7, 8)},
      {R"({"x":"7px","y":1})", std::nullopt},
      {R"({"left":3,"top":4})", std::make_pair(3, 4)},
      {R"({"coords":["1",2]})", std::nullopt},
      {R"({"coords":[1]})", std::nullopt},
      {R"({"coords":[1,2,3]})", std::make_pair(1, 2)},
      {R"({"x":4294967297,"y":-1})", std::make_pair(1, -1)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(coordinate_args(Json::parse(in)), want) << in;
}

TEST(OsToolArgs, TextArg) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"text":"  hi  "})", "hi"},           {R"({"text":"   "})", std::nullopt},
      {R"({"text":"  ","value":"x"})", "x"},    {R"({"input":"Type Hello World"})", "Hello World"},
      {R"({"input":"enter text  ab "})", "ab"}, {R"({"input":"type "})", std::nullopt},
      {R"({"input":"hello"})", std::nullopt},   {R"({"input":"type Grüße 😀"})", "Grüße 😀"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(text_arg(Json::parse(in)), want) << in;
}

TEST(OsToolArgs, TargetArg) {
  struct Case {
    const char* input;
    const char* action;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"app":"   ","target":"x"})", "launch", "x"},
      {R"({"app":"  ","input":"launch calc"})", "launch", "calc"},
      {R"({"input":"Open the Quaverly app on my PC"})", "launch", "Quaverly app"},
      {R"({"input":"please start the editor"})", "launch", "editor"},
      {R"({"input":"Open The Editor"})", "launch", "The Editor"},
      {R"({"input":"OPEN APP Files"})", "launch", "Files"},
      {R"({"input":"https://example.com/a"})", "open_url", "https://example.com/a"},
      {R"({"input":"open https://example.com"})", "open_url", "https://example.com"},
      {R"({"input":"read C:\\notes.txt"})", "read_file", "C:\\notes.txt"},
      {R"({"input":"Read C:\\notes.txt"})", "read_file", std::nullopt},
      {R"({"input":"find résumé.pdf"})", "find_files", "résumé.pdf"},
      {R"({"input":"Click Element Save"})", "invoke_element", "Save"},
      {R"({"input":"Focus Element Name"})", "focus_element", "Name"},
      {R"({"input":"activate Mousepad"})", "focus", "Mousepad"},
      {R"({"input":"notepad"})", "launch", std::nullopt},
      {R"({"input":"whatever"})", "click", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(target_arg(Json::parse(c.input), c.action), c.want) << c.input << " / " << c.action;
}

// Where a call acts when its input does not say: the tool's own routes decide. Keys and typed text
// go to the focused window; a named control (a name, a program) is searched for instead.
TEST(OsToolArgs, ActsOn) {
  using kelvarin::os_tool::acts_on;
  using kelvarin::os_tool::ActsOn;
  const std::pair<const char*, ActsOn> cases[] = {
      {R"({"action":"type_text","text":"zz"})", ActsOn::kFocusedWindow},
      {R"({"action":"type_text","text":"zz","window":"gedit"})", ActsOn::kControl},
      {R"({"action":"hotkey","keys":["ctrl","d"],"window":"gedit"})", ActsOn::kFocusedWindow},
      {R"({"action":"type_text","text":"zz","app":"gedit"})", ActsOn::kControl},
      {R"({"action":"hotkey","keys":["ctrl","d"]})", ActsOn::kFocusedWindow},
      {R"({"action":"press_key","key":"Return"})", ActsOn::kFocusedWindow},
      {R"({"action":"click","x":5,"y":6})", ActsOn::kWindowAtPoint},
      {R"({"action":"click","x":5,"y":6,"name":"OK"})", ActsOn::kWindowAtPoint},
      {R"({"action":"right_click","coords":[5,6]})", ActsOn::kWindowAtPoint},
      {R"({"action":"move_mouse","x":5,"y":6})", ActsOn::kWindowAtPoint},
      {R"({"action":"click","name":"OK"})", ActsOn::kControl},
      {R"({"action":"invoke_element","automation_id":"ok"})", ActsOn::kControl},
      {R"({"action":"scroll","direction":"down"})", ActsOn::kWindowUnderPointer},
      {R"({"action":"click"})", ActsOn::kNoWindow},
      {R"({"action":"screenshot"})", ActsOn::kNoWindow},
      {R"({"action":"launch","app":"xterm"})", ActsOn::kNoWindow},
      {R"({"action":"wait","ms":10})", ActsOn::kNoWindow},
  };
  for (const auto& [input, on] : cases) EXPECT_EQ(acts_on(kelvarin::Json::parse(input)), on) << input;
}

// The gate's allowlist reaches a control search as the tool will read it, and a member the model
// wrote in its place, at any depth the tool unwraps, never does.
TEST(OsToolArgs, WithAllowedWindows) {
  const std::vector<std::string> gedit{"gedit"};
  struct Case {
    const char* name;
    const char* input;
    bool gate_list;
    const char* run;  // as the tool reads it after its own unwrapping
  };
  const Case cases[] = {
      {"no list, nothing written", R"({"action":"click","name":"OK"})", false, R"({"action":"click","name":"OK"})"},
      {"the list set", R"({"action":"click","name":"OK"})", true,
       R"({"action":"click","name":"OK","allowed_windows":["gedit"]})"},
      {"a written list replaced", R"({"action":"click","name":"OK","allowed_windows":["xterm"]})", true,
       R"({"action":"click","name":"OK","allowed_windows":["gedit"]})"},
      {"a written list dropped", R"({"action":"click","name":"OK","allowed_windows":[""]})", false,
       R"({"action":"click","name":"OK"})"},
      {"nested in input", R"({"input":{"action":"click","name":"OK","allowed_windows":["xterm"]}})", true,
       R"({"action":"click","name":"OK","allowed_windows":["gedit"]})"},
      {"nested in input text", R"({"input":"{\"action\":\"click\",\"name\":\"OK\",\"allowed_windows\":[]}"})", false,
       R"({"action":"click","name":"OK"})"},
      // unwrapped once by the tool: the member set beside an inner "input" is not lost
      {"input inside input", R"({"input":{"input":{"action":"click","name":"OK"}}})", true,
       R"({"input":{"action":"click","name":"OK"},"allowed_windows":["gedit"]})"},
  };
  for (const auto& c : cases) {
    const Json run = with_allowed_windows(Json::parse(c.input), c.gate_list ? std::optional(gedit) : std::nullopt);
    EXPECT_EQ(to_compact(normalize_os_input(run)), c.run) << c.name;
  }
}
