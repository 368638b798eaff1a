// Fast-path keyword matching: whole words, case, priority order and the artifact pass.
#include <gtest/gtest.h>

#include "engine/orchestrator/discovery.h"
#include "support/text.h"

using namespace kelvarin;

// Entries are split at commas and trimmed, blank ones are dropped, and the first entry in the list
// that occurs in the query wins, so "b, a" on "a b" gives "b". Both ends of an entry need a word
// boundary, so after a closing symbol a word character must follow: "100%" is found in "100%sure"
// but not in "100% sure".
TEST(FastPathKeywords, WholeWordMatching) {
  const struct {
    const char* list;
    const char* query;
    std::optional<std::string> keyword;
  } cases[] = {
      {"research, search , browse", "please search this", "search"},
      {",, ,", "anything", std::nullopt},
      {"hi", "Hi there", "hi"},
      {"hi", "say hi!", "hi"},
      {"hi", "this is high", std::nullopt},
      {"app", "an application", std::nullopt},
      {"Chrome", "open CHROME now", "Chrome"},
      {"who is", "Who is the author?", "who is"},
      {"who is", "who  is", std::nullopt},
      {"who is", "whois", std::nullopt},
      {"e-mail", "send an E-Mail", "e-mail"},
      {"e-mail", "email", std::nullopt},
      {"q&a", "see the Q&A below", "q&a"},
      {"100%", "100% sure", std::nullopt},
      {"100%", "100%sure", "100%"},
      {"#tag", "a #tag", std::nullopt},
      {"#tag", "x#tag", "#tag"},
      {"café", "Café au lait", "café"},
      {"b, a", "a b", "b"},
      {"search", "", std::nullopt},
  };
  // Only the query is lowercased here; the result is compared with the entry as the list spells
  // it, so "open CHROME now" has to give "Chrome".
  for (const auto& c : cases)
    EXPECT_EQ(first_matching_keyword(c.list, text::to_lower(c.query)), c.keyword) << c.list << " / " << c.query;
}

namespace {
// kw fills the keywords of the first pass and art those of the artifact pass; skip takes the row
// out of the first pass when there are artifacts.
Supervisor sup(std::string domain, std::optional<std::string> kw, std::optional<std::string> art = std::nullopt,
               bool skip = false) {
  Supervisor s;
  s.domain = std::move(domain);
  s.fast_path_keywords = std::move(kw);
  s.artifact_fast_path_keywords = std::move(art);
  s.skip_fast_path_if_artifacts = skip;
  return s;
}
}  // namespace

TEST(FastPathKeywords, PassesAndPriority) {
  // rows come ordered by priority, highest first
  const std::vector<Supervisor> rows = {
      sup("web", "search", "summarize", true),
      sup("stealth", "search, news"),
      sup("chat", "", "explain"),
  };
  const struct {
    const char* query;
    bool artifacts;
    std::optional<std::string> domain;
    bool artifact_pass;
  } cases[] = {
      {"search the news", false, "web", false},
      {"search the news", true, "stealth", false},  // the skip flag hands the first pass on
      {"summarize this", false, std::nullopt, false},
      {"summarize this", true, "web", true},         // skip flag does not apply to the artifact pass
      {"explain and news", true, "stealth", false},  // the first pass runs over every row first
      {"explain", true, "chat", true},
      {"nothing here", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto m = match_fast_path(rows, c.query, c.artifacts);
    // Ends the test on a mismatch, so a match below implies that c.domain holds a value to
    // dereference.
    ASSERT_EQ(m.has_value(), c.domain.has_value()) << c.query;
    if (m) {
      EXPECT_EQ(m->domain, *c.domain) << c.query;
      EXPECT_EQ(m->artifact_keyword, c.artifact_pass) << c.query;
    }
  }
}
