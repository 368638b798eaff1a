#pragma once
// Whether bubblewrap can make the sandbox the window's web process runs in. WebKit starts that
// process through bwrap; a machine that refuses namespaces (some containers) would leave the
// window blank, so a trial run decides first.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

//! Runs the bwrap command `argv` (argv[0] is bwrap) that must end with success; why it did not,
//! or nothing when it did. One that outlives `timeout` counts as refused.
std::optional<std::string> bwrap_trial_refusal(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

//! Why the web process cannot run in bubblewrap's sandbox here, or nothing when it can. `bwrap` is
//! the program's path (nothing: not installed). A trial that outlives `timeout` counts as refused.
std::optional<std::string> web_sandbox_unavailable(const std::optional<std::string>& bwrap,
                                                   std::chrono::milliseconds timeout);

}  // namespace kelvarin
