// The accessibility selector built from explicit keys or from the wording of a request.
#include <gtest/gtest.h>

#include "engine/tools/os_tool/uia_selector.h"

using namespace kelvarin;
using namespace kelvarin::os_tool;

// Each pair holds a request and the compact text of the selector expected from it, so the order of
// the keys is checked as well as their values. Explicit keys come out first: with name "Play"
// given, the wording "Pause button in spotify" adds only app_hint. A given control_type can still
// change, as "address bar" turns Button into Edit while the key keeps its leading place.
TEST(UiaSelector, FromWordingAndKeys) {
  // When the wording names a kind of control, the result has name and control_type; otherwise the
  // words left after the verb go into selector. So "click settings" gives "settings", while a bare
  // "click" has nothing after the verb and is kept whole.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":"click","input":"click the Play button in Spotify"})",
       R"({"app_hint":"spotify","name":"Play","control_type":"Button"})"},
      {R"({"action":"type_text","input":"type hello into the search box in chrome"})",
       R"({"app_hint":"chrome","name":"search","control_type":"Edit"})"},
      {R"({"action":"focus","input":"focus the search field in vs code"})",
       R"({"app_hint":"visual studio code","name":"search","control_type":"Edit"})"},
      {R"({"action":"invoke_element","input":"toggle the dark mode switch"})",
       R"({"name":"dark mode","control_type":"CheckBox"})"},
      {R"({"action":"invoke_element","input":"collapse the Folders tree item"})",
       R"({"name":"Folders","control_type":"TreeItem"})"},
      {R"({"action":"click","input":"click Save in Notepad"})", R"({"selector":"Save in Notepad"})"},
      {R"({"action":"click","input":"click the Save button in Notepad"})",
       R"({"name":"Save button in Notepad","control_type":"Button"})"},
      {R"({"action":"click","input":"click settings"})", R"({"selector":"settings"})"},
      {R"({"action":"click","input":"tap OK"})", R"({"selector":"OK"})"},
      {R"({"action":"click","input":"click"})", R"({"selector":"click"})"},
      {R"({"action":"type_text","input":"type hello"})", R"({"selector":"type hello"})"},
      {R"({"action":"click","app":"Spotify","input":"click Play"})", R"({"app_hint":"Spotify","selector":"Spotify"})"},
      {R"({"action":"focus","target":"Chrome"})", R"({"selector":"Chrome"})"},
      {R"({"name":"Play","input":"click the Pause button in spotify"})", R"({"name":"Play","app_hint":"spotify"})"},
      {R"({"control_type":"Button","action":"click","input":"click the address bar"})",
       R"({"control_type":"Edit","name":"address bar"})"},
      {R"({"automation_id":"x","automationid":"SearchBox"})", R"({"automation_id":"SearchBox"})"},
      {R"({"action":"click","input":"click the current tab"})", R"({"name":"tab","control_type":"TabItem"})"},
      {R"({"action":"click","input":"click my the button"})", R"({"name":"the","control_type":"Button"})"},
      {R"({"action":"click","input":"click the search field button"})",
       R"({"name":"search field","control_type":"Button"})"},
      {R"({"action":"click","input":"click knowledge base"})", R"({"app_hint":"msedge","selector":"knowledge base"})"},
      {R"({"action":"type_text","input":"type notes in google chrome"})",
       R"({"app_hint":"chrome","selector":"google chrome"})"},
      {R"({"action":"click","input":"click the Grüße button"})", R"({"name":"Grüße","control_type":"Button"})"},
      {R"({"action":"click","input":"click THE İSTANBUL button"})", R"({"name":"İSTANBUL","control_type":"Button"})"},
  };
  // The request is streamed into the failure message because the loop shares one expectation,
  // whose line number alone would not tell which case failed.
  for (const auto& [in, want] : cases) EXPECT_EQ(to_compact(build_uia_selector(Json::parse(in))), want) << in;
}

// A "text" argument is content to type and names no target. Blank strings, a numeric name and an
// empty input are passed over, and an array has no keys to read, so all three requests end as an
// empty object.
TEST(UiaSelector, EmptySelectors) {
  for (const char* in :
       {R"({"action":"type_text","text":"hi"})", R"({"selector":"   ","name":5,"input":""})", R"([1,2])"}) {
    EXPECT_EQ(to_compact(build_uia_selector(Json::parse(in))), "{}") << in;
  }
}

// The name may stand among other words and in mixed case: "open Microsoft Edge now" gives msedge.
// An unknown name gives an empty result that tests as false.
TEST(UiaSelector, CanonicalAppName) {
  EXPECT_EQ(canonical_app_name("open Microsoft Edge now")->canonical, "msedge");
  EXPECT_EQ(canonical_app_name("knowledge")->canonical, "msedge");
  EXPECT_EQ(canonical_app_name("VS Code")->canonical, "visual studio code");
  EXPECT_FALSE(canonical_app_name("mousepad"));
}
