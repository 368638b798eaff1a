// The model-down guide and the tool intent guardrail.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/orchestrator/model_backend_guide.h"
#include "engine/orchestrator/tool_intent.h"
#include "support/text.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;

TEST(ModelBackendGuide, Recognises) {
  // The phrases are matched without regard to case, but a loose word is not enough: "DNS Error"
  // counts and "dns lookup" does not. A time-out outweighs the other signs: two messages contain
  // the same `/api/chat` address, and the one that could not connect gets the guide while the one
  // that timed out does not.
  const struct {
    const char* text;
    bool guide;
  } cases[] = {
      {"", false},
      {"Connection Refused (os error 111)", true},
      {"HTTP client error: boom", true},
      {"DNS Error: no such host", true},
      {"model server error (status 500): /api/chat", true},
      {"see /api/embeddings", true},
      {"OLLAMA is down", true},
      {"error sending request for url (http://127.0.0.1:9/api/chat): Couldn't connect", true},
      // a slow answer came from a server that is running: no guide to start it
      {"localhost:11434 timed out", false},
      {"error sending request for url (http://127.0.0.1:9/api/chat): operation timed out", false},
      {"Planner timed out after 90000 ms", false},
      {"connection reset by peer", false},
      {"dns lookup", false},
  };
  for (const auto& c : cases) EXPECT_EQ(model_backend_unavailable_guide(c.text).has_value(), c.guide) << c.text;
}

TEST(ModelBackendGuide, Text) {
  // The variable is unset first, since a value from the surrounding environment would change both
  // the address and the length checked below.
  kelvarin::testing::ScopedEnv host("OLLAMA_HOST", std::nullopt);
  const std::string guide = model_backend_guide_text();
  // The length is counted in characters and pins the whole text, including the middle part that
  // the two checks below do not compare.
  EXPECT_EQ(text::char_count(guide), 325u);
  EXPECT_TRUE(text::starts_with(
      guide, "Model backend unavailable. Kelvarin could not reach Ollama on `http://localhost:11434`.\n\nTry this:\n"));
  EXPECT_TRUE(text::ends_with(guide, "\n\nAfter Ollama is healthy, send the message again."));
  // The guide names the address in use.
  host.set("gpu-box:11500");
  EXPECT_TRUE(
      text::starts_with(model_backend_guide_text(),
                        "Model backend unavailable. Kelvarin could not reach Ollama on `http://gpu-box:11500`.\n"));
}

namespace {
// The name is fixed because the refusal messages quote it.
Tool tool(std::optional<std::string> intent, std::string level = "standard") {
  Tool t;
  t.name = "charting";
  t.required_intent = std::move(intent);
  t.safety_level = std::move(level);
  return t;
}
}  // namespace

TEST(ToolIntent, Decisions) {
  // Keywords are matched as substrings, not as words, so "crowbar" satisfies "bar". The request is
  // lowered before the comparison but the keyword is not, which is why "DRAW IT" matches "draw"
  // while the keyword "Chart" fails even for a chart request.
  const std::string chart = "chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped";
  const struct {
    const char* name;
    Tool tool;
    const char* request;
    bool allowed;
  } cases[] = {
      {"no keywords", tool(std::nullopt, "dangerous"), "anything", true},
      {"only commas", tool(" , ,", "high"), "anything", true},
      {"pie chart", tool(chart), "make a pie chart", true},
      {"substring bar", tool(chart), "hand me the crowbar", true},
      {"capitals in request", tool(chart), "DRAW IT", true},
      {"capital keyword never matches", tool("Chart"), "chart please", false},
      {"blanks around keywords", tool(" chart , graph"), "a graph", true},
      {"empty request", tool(chart), "", false},
  };
  for (const auto& c : cases) {
    auto d = check_tool_intent(c.request, c.tool);
    EXPECT_EQ(d.allowed, c.allowed) << c.name;
    // A reason is present exactly when the tool is refused, so callers can rely on it in that
    // case.
    EXPECT_EQ(d.reason.has_value(), !c.allowed) << c.name;
  }
}

TEST(ToolIntent, RefusalWording) {
  // The message quotes the keyword list as stored, blanks included, although matching trims them.
  EXPECT_EQ(
      *check_tool_intent("hello", tool(" chart , graph")).reason,
      "Tool 'charting' requires specific intent keywords [ chart , graph], but the current request does not match.");
  // The level is recognised in any case and printed in lower case, but it is not trimmed: "high "
  // with a trailing blank gets the ordinary wording below.
  EXPECT_EQ(*check_tool_intent("hello", tool("chart", "HIGH")).reason,
            "Tool 'charting' is marked as 'high' risk and requires explicit user intent matching keywords: [chart].");
  EXPECT_EQ(*check_tool_intent("hello", tool("chart", "high ")).reason,
            "Tool 'charting' requires specific intent keywords [chart], but the current request does not match.");
}
