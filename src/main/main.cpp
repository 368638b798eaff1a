// Entry point: prints the launch line and runs the face the first argument chooses.
#include <iostream>
#include <string>
#include <vector>

#include "main/window_face.h"
#include "shell/cli_shell.h"
#include "state/run_mode.h"
#include "support/console.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kelvarin::console::line("📍 Kelvarin launched with args: " + kelvarin::debug_list(args));

  switch (kelvarin::choose_face(args)) {
    case kelvarin::Face::kWindow:
      return kelvarin::run_window_face(args, /*open_window=*/true);
    case kelvarin::Face::kServeOnly:
      return kelvarin::run_window_face(args, /*open_window=*/false);
    case kelvarin::Face::kCommandLine:
      break;
  }
  kelvarin::console::line("🖥️ Entering CLI mode...");
  auto shell = kelvarin::run_cli_shell(args);
  if (!shell) {
    std::cerr << "Error: " << shell.error().to_string() << std::endl;
    // A failed run is a failure to the caller too (scripts test the exit status).
    return 1;
  }
  return 0;
}
