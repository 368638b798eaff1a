/*
 * Turns a program name, file or address into an argument vector and starts it detached, with no
 * shell in between. app_launcher takes the text from the tool input and launch_command resolves
 * it: desktop entries first, then an executable, then xdg-open, and the first that fits wins. The
 * desktop lookup scans the applications folders, reads the entry files and has desktop_exec_argv
 * split the Exec value. Nothing is kept between calls, so the folders are scanned again for each
 * launch.
 */
#include "engine/tools/app_launcher.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kTool = "app_launcher";

// The order is the search order: the user's folder comes before the shared ones. A variable that
// is set but empty counts as unset, and empty parts are skipped, so "/a::/b" gives /a/applications
// and /b/applications.
std::vector<std::filesystem::path> application_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) {
    dirs.emplace_back(std::filesystem::path(home) / "applications");
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    dirs.emplace_back(std::filesystem::path(user) / ".local/share/applications");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  for (const auto& d : text::split(data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share", ":"))
    if (!d.empty()) dirs.emplace_back(std::filesystem::path(d) / "applications");
  return dirs;
}

struct DesktopEntry {
  std::string name;
  std::string exec;
  bool usable = false;
};

// Reads the [Desktop Entry] group: Name, Exec, and whether it is an application to show.
DesktopEntry read_desktop_entry(const std::filesystem::path& file) {
  // A file that cannot be opened yields no lines and stays unusable, because `application` is
  // never set.
  DesktopEntry entry;
  std::ifstream in(file);
  std::string line;
  bool in_group = false, hidden = false, application = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      // Other groups, such as those for extra actions, can have a Name and Exec of their own;
      // leaving the main group keeps them from overwriting its values.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text::trim(std::string_view(line).substr(0, eq));
    std::string value = text::trim(std::string_view(line).substr(eq + 1));
    // Keys must match exactly, so a translated "Name[de]" is ignored. When Name or Exec is
    // repeated, the last one wins.
    if (key == "Name") entry.name = value;
    if (key == "Exec") entry.exec = value;
    if (key == "Type") application = value == "Application";
    if (key == "Hidden" && value == "true") hidden = true;
  }
  entry.usable = application && !hidden && !entry.exec.empty();
  return entry;
}

std::optional<std::vector<std::string>> desktop_entry_command(std::string_view app) {
  const std::string wanted = text::to_lower(app);
  // Text with a slash is a path or an address, which launch_command handles in its later steps.
  if (wanted.empty() || text::contains(wanted, "/")) return std::nullopt;
  const auto dirs = application_dirs();
  // By id first ("firefox-esr" or "firefox-esr.desktop"), then by the shown name ("Text Editor").
  for (const auto& dir : dirs) {
    // With an error code, a missing folder gives an empty iteration instead of an exception.
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(dir, ec)) {
      if (file.path().extension() != ".desktop") continue;
      const std::string id = text::to_lower(file.path().stem().string());
      if (id != wanted && id + ".desktop" != wanted) continue;
      auto entry = read_desktop_entry(file.path());
      if (entry.usable) return desktop_exec_argv(entry.exec);
    }
  }
  // Runs only after the ids of all folders were tried, so an id in the last folder beats a shown
  // name in the first.
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(dir, ec)) {
      if (file.path().extension() != ".desktop") continue;
      auto entry = read_desktop_entry(file.path());
      if (entry.usable && text::to_lower(entry.name) == wanted) return desktop_exec_argv(entry.exec);
    }
  }
  return std::nullopt;
}

// "scheme:rest" with a URI scheme (https://..., mailto:...), not a one-letter drive-like prefix.
bool looks_like_address(std::string_view app) {
  const size_t colon = app.find(':');
  // The scheme needs two characters or more and something after the colon: "mailto:x" has its
  // colon at 6 and passes, "c:/x" has it at 1 and does not.
  if (colon == std::string_view::npos || colon < 2 || colon + 1 >= app.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(app[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = app[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

// Works in two passes: split at blanks outside double quotes, then drop the field codes. For
// example, app "my file" %U 100%% becomes the three arguments app, my file and 100%.
std::vector<std::string> desktop_exec_argv(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      // A backslash escapes the next character only inside quotes; elsewhere it is an ordinary
      // character.
      if (c == '\\' && i + 1 < exec.size()) {
        word += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      // Set at the quote itself, so that "" still yields an empty argument.
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // Also takes the last word when its closing quote is missing.
  if (in_word) words.push_back(std::move(word));
  // Field codes stand for files or URLs the launcher would pass; we pass none.
  std::vector<std::string> argv;
  for (auto& w : words) {
    if (w.size() == 2 && w[0] == '%') {
      // A lone %% is an escaped percent sign, not a field code, so it is kept as %.
      if (w[1] == '%') argv.push_back("%");
      continue;
    }
    argv.push_back(text::replace_all(w, "%%", "%"));
  }
  return argv;
}

std::optional<std::vector<std::string>> launch_command(std::string_view app) {
  if (app.empty()) return std::nullopt;
  // An Exec value made only of field codes leaves no words; the search then goes on, since there
  // is no program to start.
  if (auto entry = desktop_entry_command(app); entry && !entry->empty()) return *entry;
  if (find_executable(app)) return std::vector<std::string>{std::string(app)};
  // xdg-open starts as soon as it is asked, whatever it then finds: hand it only what it can open.
  std::error_code ec;
  if (looks_like_address(app) || std::filesystem::exists(std::filesystem::path(std::string(app)), ec))
    return std::vector<std::string>{"xdg-open", std::string(app)};
  return std::nullopt;
}

ToolResult<std::string> app_launcher(const Json& raw_input) {
  const Json input = normalize_tool_input(raw_input);
  std::optional<std::string> app;
  if (input.is_object()) {
    // "app" is preferred, and "input" is read only when "app" is absent or not a string. An empty
    // "app" still ends the search.
    for (const char* key : {"app", "input"}) {
      auto it = input.find(key);
      if (it != input.end() && it->is_string()) {
        app = it->get<std::string>();
        break;
      }
    }
  }
  if (!app) return tool_fail(ToolError::execution_failed(kTool, "Missing app name to launch."));
  auto command = launch_command(*app);
  if (!command) {
    if (app->empty()) return tool_fail(ToolError::execution_failed(kTool, "Missing app name to launch."));
    return tool_fail(ToolError::execution_failed(
        kTool, "No application, document or address named '" + *app + "' was found. Nothing was launched."));
  }
  ProcessOptions run;
  run.argv = std::move(*command);
  // Since the program is not waited for, the answer below tells only that it started, not how it
  // went on.
  run.detach = true;
  auto started = run_process(run);
  if (!started) return tool_fail(ToolError::execution_failed(kTool, started.error().to_string()));
  return "Launched '" + *app + "'.";
}

}  // namespace kelvarin
