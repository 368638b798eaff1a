/*
 * Turns one run of bwrap into an optional reason: nothing means the sandbox works, a text says why
 * it does not. web_sandbox_unavailable builds the command line; bwrap_trial_refusal runs it and
 * judges the outcome, from a failed start to a non-zero exit.
 */
#include "platform/sandbox_trial.h"

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

std::optional<std::string> bwrap_trial_refusal(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds timeout) {
  // Nothing of our environment: the trial needs none.
  auto ran = run_process({.argv = argv, .inherit_env = false, .timeout = timeout, .max_output_bytes = 64 * 1024});
  if (!ran) return "bwrap cannot be started: " + ran.error().to_string();
  // Comes before success(), which is false after a time-out too, so that the message names the
  // limit: 5000 ms gives "no answer within 5000 ms".
  if (ran->timed_out)
    return "bwrap cannot make a sandbox on this machine: no answer within " + std::to_string(timeout.count()) + " ms";
  if (ran->success()) return std::nullopt;
  std::string text = text::trim(ran->stderr_text);
  return "bwrap cannot make a sandbox on this machine" + (text.empty() ? std::string() : ": " + text);
}

std::optional<std::string> web_sandbox_unavailable(const std::optional<std::string>& bwrap,
                                                   std::chrono::milliseconds timeout) {
  if (!bwrap) return "bubblewrap (bwrap) is not installed";
  // It runs beside the window's start-up.
  return bwrap_trial_refusal(
      {*bwrap, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-all", "--die-with-parent", "true"},
      timeout);
}

}  // namespace kelvarin
