// kelvarin-desktop: the desktop helper. One subcommand per desktop script; each prints one line of
// JSON on success, or its error text on standard error (the log's plain line) with exit status 1.
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/desktop/commands.h"
#include "support/console.h"
#include "support/log.h"

using namespace kelvarin::desktop;

namespace {

// Status 2 marks a command line that could not be understood, apart from the 1 that main returns
// when a known subcommand fails.
int usage() {
  kelvarin::log::error(
      "usage: kelvarin-desktop get-state | list-processes | browser-state | inspect SELECTOR |\n"
      "       element-action SELECTOR ACTION (text on stdin) | find-files QUERY | read-file PATH |\n"
      "       open-file PATH | launch APP | open-url URL | screenshot PATH | window-at X Y |\n"
      "       focused-window | pointer-window | windows | destination keys|point X Y|pointer |\n"
      "       input (operations on stdin)");
  return 2;
}

// Reads until standard input is closed and skips no whitespace, so line breaks within and after
// the text arrive as sent.
std::string read_stdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // An index past the end gives an empty string instead of reading beyond argv; the branches that
  // use it have checked argc first.
  auto arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };
  CommandResult result = kelvarin::fail("unknown subcommand: " + command);
  if (command == "get-state") {
    result = get_state_command();
  } else if (command == "list-processes") {
    result = list_processes_command();
  } else if (command == "browser-state") {
    result = browser_state_command();
  } else if (command == "inspect" && argc == 3) {
    result = inspect_command(arg(2));
  } else if (command == "element-action" && argc == 4) {
    // Standard input is read to its end before the command starts, so the caller must close it
    // even for an action that uses no text.
    result = element_action_command(arg(2), arg(3), read_stdin());
  } else if (command == "find-files" && argc == 3) {
    result = find_files_command(arg(2));
  } else if (command == "read-file" && argc == 3) {
    result = read_file_command(arg(2));
  } else if (command == "open-file" && argc == 3) {
    result = open_file_command(arg(2));
  } else if (command == "launch" && argc == 3) {
    result = launch_command(arg(2));
  } else if (command == "open-url" && argc == 3) {
    result = open_url_command(arg(2));
  } else if (command == "screenshot" && argc == 3) {
    result = screenshot_command(arg(2));
  } else if (command == "window-at" && argc == 4) {
    result = window_at_command(arg(2), arg(3));
  } else if (command == "focused-window" && argc == 2) {
    result = focused_window_command();
  } else if (command == "pointer-window" && argc == 2) {
    result = pointer_window_command();
  } else if (command == "windows" && argc == 2) {
    result = windows_command();
  } else if (command == "destination" && argc >= 3) {
    // The words after the subcommand go on as a list: "destination point 10 20" has argc 5 and
    // passes {"point", "10", "20"}. With argc 2 the range would be empty, and usage is shown
    // instead.
    result = destination_command(std::vector<std::string>(argv + 2, argv + argc));
  } else if (command == "input" && argc == 2) {
    result = input_command(read_stdin());
  } else {
    return usage();
  }
  // Exactly one of the two streams gets the outcome: an error goes to the log, a result to
  // standard output.
  if (!result) {
    kelvarin::log::error("{}", result.error().to_string());
    return 1;
  }
  // A line that could not be written also ends with 1, so a caller does not take missing output
  // for success.
  return kelvarin::console::line(*result) ? 0 : 1;
}
