// Key tokens: which tokens a call carries and which key each names.
#include <gtest/gtest.h>

#include "engine/tools/os_tool/desktop_input.h"

using namespace kelvarin;
using namespace kelvarin::os_tool;

TEST(KeyTokens, KeyListArg) {
  using Tokens = std::vector<std::string>;
  const std::pair<const char*, Tokens> cases[] = {
      {R"({"keys":[" ctrl ","",5,"shift"]})", {"ctrl", "shift"}},
      {R"({"keys":["page up"]})", {"page up"}},
      {R"({"keys":[],"key":"tab"})", {"tab"}},
      {R"({"keys":"ctrl+l"})", {}},
      {R"({"shortcut":"Ctrl + Shift + T"})", {"Ctrl", "Shift", "T"}},
      {R"({"combo":"ctrl,,alt del"})", {"ctrl", "alt", "del"}},
      {R"({"key":"+"})", {}},
      {R"({"input":"Press Enter"})", {"Enter"}},
      {R"({"input":"KEY COMBO Ctrl+Ä"})", {"Ctrl", "Ä"}},
      {R"({"input":"ctrl+l"})", {}},
      {R"({"input":"  "})", {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(key_list_arg(Json::parse(in)), want) << in;
}

TEST(KeyTokens, ParseKeyToken) {
  const std::pair<const char*, std::optional<DesktopKey>> cases[] = {
      {" ENTER ", DesktopKey{0x0D, {}}},
      {"return", DesktopKey{0x0D, {}}},
      {"Command", DesktopKey{0x5B, {}}},
      {"page_down", DesktopKey{0x22, {}}},
      {"F12", DesktopKey{0x7B, {}}},
      {"f1", DesktopKey{0x70, {}}},
      {"L", DesktopKey{0, "l"}},
      {"É", DesktopKey{0, "é"}},
      {"😀", DesktopKey{0, "😀"}},
      {"f13", std::nullopt},
      {"f01", std::nullopt},
      {"pgup", std::nullopt},
      {"page up", std::nullopt},
      {"ab", std::nullopt},
      {"", std::nullopt},
      {"ctrl+l", std::nullopt},
  };
  for (const auto& [token, want] : cases) EXPECT_EQ(parse_key_token(token), want) << token;
}
