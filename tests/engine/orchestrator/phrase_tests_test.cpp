// The phrase tests of a run: native desktop intent, screenshot follow-ups, confirmations.
#include <gtest/gtest.h>

#include "engine/orchestrator/follow_ups.h"
#include "engine/orchestrator/native_intent.h"

using namespace kelvarin;

// Position and spelling both decide. "Open Spotify" is a computer request but "spotify, open" is
// not, "screeshot" is not forgiven, and "capture" needs an object such as the desktop, since
// "capture my thoughts" is refused.
TEST(NativeIntent, DetectComputerDomain) {
  const struct {
    const char* text;
    bool computer;
  } cases[] = {
      {"Take a screenshot", true},
      {"take a screeshot", false},
      {"Capture my desktop", true},
      {"capture my thoughts", false},
      {"Open Spotify", true},
      {"OPEN CHROME", true},
      {"spotify, open", false},
      {"open the happy birthday playlist", true},
      {"invoke the macro", true},
      {"press button", true},
      {"click element 3", true},
      {"invoice the order", false},
      {"Inspect accessibility of this dialog", true},
      {"", false},
      {"ÖFFNE nothing", false},
  };
  // Compares presence only; the domain name that comes back is checked once below.
  for (const auto& c : cases) EXPECT_EQ(detect_native_computer_domain(c.text).has_value(), c.computer) << c.text;
  EXPECT_EQ(detect_native_computer_domain("take a screenshot of my desktop"), "computer");
}

// Both arguments must fit. The domain is matched exactly, so "Desktop" and "computer " with its
// trailing space fail, and the task needs an anchor: "type hello into the search box" passes,
// "type hello into it" does not. The curly apostrophe in "what’s running" is not read as a
// straight one.
TEST(NativeIntent, NativeComputerTask) {
  const struct {
    const char* task;
    const char* domain;
    bool native;
  } cases[] = {
      {"List running processes", "desktop", true},
      {"List running processes", "Desktop", false},
      {"List running processes", "web", false},
      {"List running processes", "computer ", false},
      {"what is running on this machine", "computer", true},
      {"what is running", "computer", false},
      {"type hello into the search box", "computer", true},
      {"type hello", "computer", false},
      {"type hello into it", "computer", false},
      {"where is my resume", "desktop", true},
      {"find the invoice file", "desktop", true},
      {"is the browser open?", "desktop", true},
      {"what’s running", "desktop", false},
      {"", "computer", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_native_computer_task(c.task, c.domain), c.native) << c.task << " / " << c.domain;
}

// An empty list gives false, so a plan without domains is not taken for a desktop plan. One
// foreign domain or a capital letter is enough to refuse the rest.
TEST(NativeIntent, AllDomainsComputer) {
  EXPECT_FALSE(all_domains_computer({}));
  EXPECT_TRUE(all_domains_computer({"desktop", "computer"}));
  EXPECT_FALSE(all_domains_computer({"computer", "web"}));
  EXPECT_FALSE(all_domains_computer({"Computer"}));
}

// Case, outer blanks, runs of blanks and some punctuation are ignored, yet "where.is.it" does not
// split into words. When a text asks for both, locating wins: "Where is it? Send it here" is
// kLocate.
TEST(FollowUps, Screenshot) {
  using F = ScreenshotFollowUp;
  const struct {
    const char* text;
    std::optional<F> kind;
  } cases[] = {
      {"  Where is it?  ", F::kLocate},
      {"where   is the   screenshot", F::kLocate},
      {"Where did you save it?", F::kLocate},
      {"Send it.", F::kResend},
      {"show it here", F::kResend},
      // phrases and polite filler only, whole words: longer requests are not follow-ups
      {"can you show it here?", F::kResend},
      {"Where is it? Send it here", F::kLocate},
      {"Please, send it here now!", F::kResend},
      {"where is italy", std::nullopt},
      {"show items", std::nullopt},
      {"show it to the team by email", std::nullopt},
      {"send it here and delete the old file", std::nullopt},
      {"please", std::nullopt},
      {"where.is.it", std::nullopt},
      {"where's the screenshot", std::nullopt},
      {"resend", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(is_screenshot_follow_up(c.text), c.kind) << c.text;
}

// Punctuation is not stripped in general: "Continue." is listed as a yes, while "ok.", "yes!" and
// "proceed." are not. A longer reply passes through its opening words, as "yes, take it" does, but
// "okay, continue" and "ok  continue" with two blanks miss.
TEST(FollowUps, Affirmative) {
  const struct {
    const char* text;
    bool yes;
  } cases[] = {
      {"OK", true},
      {"  Yes please ", true},
      {"Continue.", true},
      {"okay continue", true},
      {"Go ahead and open Chrome", true},
      {"yes, take it", true},
      {"continue with step 2", true},
      {"Proceed to the next step", true},
      {"ok.", false},
      {"yes!", false},
      {"okay, continue", false},
      {"ok  continue", false},
      {"proceed.", false},
      {"continuer", false},
      {"sure", false},
      {"y", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_affirmative_reply(c.text), c.yes) << c.text;
}
