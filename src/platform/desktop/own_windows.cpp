#include "platform/desktop/own_windows.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/desktop/procfs.h"
#include "support/text.h"

namespace kelvarin::desktop {

namespace {

struct StatLine {
  int ppid = 0;
  int session = 0;
};

std::optional<StatLine> read_stat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string stat = ss.str();
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  StatLine out;
  int pgrp = 0;
  // Fields after the name: state(3) ppid(4) pgrp(5) session(6).
  if (!(rest >> state >> out.ppid >> pgrp >> out.session)) return std::nullopt;
  return out;
}

std::vector<unsigned long> own_window_ids() {
  std::vector<unsigned long> ids;
  const char* listed = std::getenv("KELVARIN_OWN_WINDOWS");
  if (!listed) return ids;
  for (const auto& word : text::split(listed, ","))
    if (auto n = text::parse_i64(text::trim(word)); n && *n > 0) ids.push_back(static_cast<unsigned long>(*n));
  return ids;
}

// A window of the desktop itself (its background, a panel) is no destination.
bool is_desktop_furniture(const TopWindow& w) { return w.type == "desktop" || w.type == "dock"; }

Json none(const char* reason) { return Json{{"none", reason}}; }

Json destination_json(const TopWindow& w, const char* how) {
  Json j = window_json(w);
  j["how"] = how;
  return j;
}

// Kelvarin's pages shown in a browser, as the program lists them (backend/page_presence.h): a
// window face's window, a window that lies where a page says its window lies, or developer
// tools titled with the address the pages are served on, shows Kelvarin. Read afresh each time: a tab switch changes
// it.
bool shows_own_page(const TopWindow& w) {
  const char* file = std::getenv("KELVARIN_OWN_PAGES_FILE");
  if (!file || !*file) return false;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "window") {
      unsigned long id = 0;
      if (words >> id && id == w.id) return true;
    } else if (kind == "origin") {
      std::string host;
      words >> host;
      if (!host.empty() && w.title.find("DevTools") != std::string::npos && w.title.find(host) != std::string::npos)
        return true;
    } else if (kind == "page") {
      int left = 0, top = 0, width = 0, height = 0;
      // The page reads its window's outer edges; a window manager's frame may lie either side.
      constexpr int kSlack = 48;
      if (words >> left >> top >> width >> height && width > 0 && height > 0 &&
          XDisplay::shared().lies_at(w, left, top, width, height, kSlack))
        return true;
    }
  }
  return false;
}

}  // namespace

std::optional<int> own_pid() {
  const char* text_pid = std::getenv("KELVARIN_OWN_PID");
  if (!text_pid) return std::nullopt;
  auto n = text::parse_i64(text_pid);
  if (!n || *n <= 1) return std::nullopt;
  return static_cast<int>(*n);
}

bool is_own_process(int pid) {
  const auto own = own_pid();
  if (!own || pid <= 0) return false;
  if (pid == *own) return true;
  // Of the program's children only WebKit's own processes (its web process, behind the sandbox's
  // launcher) are the program; a program it started for the user, or a tool's script, is not.
  if (!process_name(pid).starts_with("WebKit")) return false;
  const auto stat = read_stat(pid);
  if (!stat) return false;
  int at = stat->ppid;
  for (int steps = 0; steps < 64 && at > 1; ++steps) {
    if (at == *own) return true;
    const auto up = read_stat(at);
    if (!up) return false;
    at = up->ppid;
  }
  return false;
}

bool is_own_window(const TopWindow& w) {
  for (unsigned long id : own_window_ids())
    if (id == w.id) return true;
  return is_own_process(w.pid) || shows_own_page(w);
}

Json window_json(const std::optional<TopWindow>& window) {
  if (!window) return nullptr;
  return Json{{"id", static_cast<uint64_t>(window->id)},
              {"title", window->title},
              {"pid", window->pid},
              {"process", window->pid > 0 ? process_name(window->pid) : std::string()},
              {"own", is_own_window(*window)}};
}

Json keys_destination(const XDisplay& display) {
  const auto focused = display.focused_window();
  if (focused && !is_own_window(*focused)) return destination_json(*focused, "focused");
  if (!focused) return none("no_focus");
  // Ours has the focus: the user came from the window now on top beneath it.
  const auto stack = display.stacking();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (!is_own_window(*it) && !is_desktop_furniture(*it)) return destination_json(*it, "before_kelvarin");
  return none("kelvarin_focused");
}

Json point_destination(const XDisplay& display, int x, int y) {
  const auto stack = display.stacking();
  bool ours_on_top = false;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (!display.contains(*it, x, y)) continue;
    if (is_own_window(*it)) {
      ours_on_top = true;
      continue;
    }
    if (is_desktop_furniture(*it)) break;
    return destination_json(*it, ours_on_top ? "beneath_kelvarin" : "at_point");
  }
  return none(ours_on_top ? "kelvarin_at_point" : "bare_desktop");
}

}  // namespace kelvarin::desktop
