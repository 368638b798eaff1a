/*
 * Routes a request by fixed rules, the first that applies deciding: a known fast-path domain, then
 * a short greeting, then a native computer action, and multi-step work when none fits. The word
 * lists serve only the greeting rule. The database handle goes only to the fast-path lookup, which
 * runs before the rules, so they can also be applied to an answer obtained elsewhere.
 */
#include "engine/orchestrator/classifier.h"

#include <array>
#include <span>

#include "engine/orchestrator/discovery.h"
#include "engine/orchestrator/native_intent.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Inclusive limit on the query as given, in bytes and untrimmed, so text outside ASCII reaches it
// with fewer characters.
constexpr size_t kShortRequestBytes = 219;

constexpr std::array<std::string_view, 7> kGreetings = {
    "hello", "hi", "hey", "help", "tell me a joke", "who are you", "what can you do"};

// Searched for in the lowered query, so entries must be lower case. The blank in "open " keeps
// "opened" from matching, while "list" also matches "listing". Since the greeting "hi" is found
// inside "which", it is an action word that keeps "which browser" out of direct chat.
constexpr std::array<std::string_view, 41> kActionWords = {"open ",
                                                           "launch ",
                                                           "click",
                                                           "create",
                                                           "generate",
                                                           "research",
                                                           "search",
                                                           "find",
                                                           "get",
                                                           "retrieve",
                                                           "list",
                                                           "check",
                                                           "report",
                                                           "browse",
                                                           "download",
                                                           "analyze",
                                                           "compare",
                                                           "workflow",
                                                           "step by step",
                                                           "automation",
                                                           "observe",
                                                           "inspect",
                                                           "watch",
                                                           "active window",
                                                           "current window",
                                                           "foreground window",
                                                           "background task",
                                                           "background tasks",
                                                           "running process",
                                                           "running processes",
                                                           "what's running",
                                                           "whats running",
                                                           "resume path",
                                                           "find file",
                                                           "locate file",
                                                           "file path",
                                                           "where is",
                                                           "current tab",
                                                           "current page",
                                                           "browser state",
                                                           "which browser"};

// Finds phrases anywhere, not just at word bounds. An empty phrase would match every text, so the
// lists must hold none.
bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  for (const auto p : phrases)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

OrchestrationDecision decision(RouteKind route, std::optional<std::string> domain, std::string personality,
                               std::string reason) {
  OrchestrationDecision d;
  d.route = route;
  d.domain = std::move(domain);
  d.personality_mode = std::move(personality);
  d.reason = std::move(reason);
  return d;
}

}  // namespace

// Names are compared exactly, case included; a domain not listed here, or an empty one, gets
// "specialist".
std::string fast_path_personality(std::string_view domain) {
  if (domain == "web" || domain == "office" || domain == "desktop" || domain == "computer" || domain == "quaverly")
    return "operator";
  if (domain == "vision") return "vision";
  if (domain == "stealth") return "analyst";
  return "specialist";
}

OrchestrationDecision classify_with_fast_path(std::string_view query,
                                              const std::optional<std::string>& fast_path_domain) {
  // Comes before the greeting test, so "hello" with a fast-path domain of "web" goes to that
  // domain as "operator" and not to chat.
  if (fast_path_domain) {
    return decision(RouteKind::SingleDomain, *fast_path_domain, fast_path_personality(*fast_path_domain),
                    "Request maps cleanly to a single operational domain.");
  }
  // Length is checked first, so a long request is neither lowered nor scanned. "Hello, find my
  // notes" holds a greeting but also "find", so it goes on to the native check; "Tell me a joke"
  // has no action word and becomes chat.
  if (query.size() <= kShortRequestBytes) {
    const std::string lowered = text::to_lower(query);
    // Once a greeting occurs, the action words alone decide: the greeting order plays no part.
    if (contains_any(lowered, kGreetings) && !contains_any(lowered, kActionWords)) {
      return decision(RouteKind::DirectChat, std::string("chat"), "assistant",
                      "Short informational request with no clear automation or tool need.");
    }
  }
  // Receives the query in its original case; the lowered copy exists only for short requests.
  if (auto domain = detect_native_computer_domain(query)) {
    return decision(RouteKind::SingleDomain, *domain, "operator", "Request maps to a native computer action.");
  }
  return decision(RouteKind::MultiStep, std::nullopt, "orchestrator",
                  "Request appears to require orchestration or multi-step delegation.");
}

// The lookup runs on each call, even for a plain greeting, since its answer outranks the other
// rules.
OrchestrationDecision classify_request(std::string_view query, const DbHandle& db) {
  return classify_with_fast_path(query, find_fast_path_domain(db, query, false));
}

}  // namespace kelvarin
