#pragma once
// The agent's own desktop input, as the operator's controls see it. Input that Kelvarin sends can
// land on its own pages (a browser showing them, its window), where it reads as the user's: while
// it goes out, and for a settle time after it, nothing that widens supervision may run.
//
// The mark lives in a file beside the database, so every process on the same working folder sees
// it: each scope holds a shared lock on it for as long as its input goes out (the lock ends with
// the process, however it ends), and leaves a wall-clock deadline in it for the settle time.
#include <chrono>

namespace kelvarin {

//! How long after its input the agent still counts as acting: long enough for a page to send
//! what the input made it send.
inline constexpr std::chrono::milliseconds kDesktopSettle{1500};

//! What every operation that widens supervision answers while the agent acts.
inline constexpr const char* kDesktopActingRefusal =
    "Kelvarin is acting on the desktop; this change waits for you. Try again when the action has finished.";

//! The agent acts on the desktop for the life of the object (and the settle time after), when
//! `acting`; otherwise it does nothing.
class DesktopActingScope {
 public:
  explicit DesktopActingScope(bool acting = true);
  ~DesktopActingScope();
  DesktopActingScope(const DesktopActingScope&) = delete;
  DesktopActingScope& operator=(const DesktopActingScope&) = delete;

 private:
  int fd_ = -1;
};

//! True while a scope of any process on this working folder is open, or its settle time has not
//! passed at `now`. A mark that cannot be read counts as acting.
bool desktop_acting(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kelvarin
