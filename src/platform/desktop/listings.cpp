// Desktop state, process listing and browser windows.
#include <algorithm>
#include <map>
#include <set>

#include "platform/desktop/accessibility.h"
#include "platform/desktop/commands.h"
#include "platform/desktop/own_windows.h"
#include "platform/desktop/procfs.h"
#include "platform/desktop/x11_display.h"
#include "support/json_or_null.h"
#include "support/text.h"

namespace kelvarin::desktop {

namespace {

// The main window of each process: its first titled top-level window.
std::map<int, std::string> main_window_titles(const XDisplay& display) {
  std::map<int, std::string> titles;
  for (const auto& w : display.client_windows()) {
    // A window without a known process cannot be joined to a process entry, and a blank title is
    // passed over so that a later titled window of the same process can still supply one.
    if (w.pid <= 0 || text::is_blank(w.title)) continue;
    // emplace leaves an existing entry alone, which is what makes the first title win: windows "A"
    // then "B" of process 7 leave "A". Assigning through the index would keep the last one.
    titles.emplace(w.pid, w.title);
  }
  return titles;
}

// The processes that own a titled window; only they can be listed with one.
std::vector<ProcessInfo> windowed_processes(const std::map<int, std::string>& titles) {
  // The map gives each id once. named_processes then drops ids whose name cannot be read and
  // orders the rest by name, so the result can be shorter than the map.
  std::vector<int> pids;
  for (const auto& [pid, title] : titles) pids.push_back(pid);
  return named_processes(pids);
}

// A selection of one is written as the object itself and none as null.
Json collapse(Json list) {
  // Readers of a collapsed value must accept three shapes: no entries give null, one entry gives a
  // bare object, and two or more give an array.
  if (list.empty()) return nullptr;
  if (list.size() == 1) return list[0];
  return list;
}

// Joins processes to titles by process id, keeping the order of the processes. A null `names` lets
// every process through; otherwise its entries must be lower case, because the process name is
// lowered before the lookup.
Json visible_windows(const std::vector<ProcessInfo>& processes, const std::map<int, std::string>& titles, size_t cap,
                     const std::set<std::string>* names) {
  Json list = Json::array();
  for (const auto& p : processes) {
    // The cap counts accepted entries, so processes skipped for lack of a title or by the name
    // filter do not use it up.
    if (list.size() >= cap) break;
    auto t = titles.find(p.pid);
    if (t == titles.end()) continue;
    if (names && !names->count(text::to_lower(p.name))) continue;
    list.push_back(Json{{"ProcessName", p.name}, {"Id", p.pid}, {"MainWindowTitle", t->second}});
  }
  return list;
}

}  // namespace

// Answers even without a display: the title is then empty, the process id 0 and the window list
// null, rather than the command failing.
CommandResult get_state_command() {
  const XDisplay& display = XDisplay::shared();
  const auto active = display.ok() ? display.active_window() : std::nullopt;
  const std::string title = active ? active->title : std::string();
  const int pid = active ? active->pid : 0;
  Element window = active_window_element(display.ok(), active);
  Element focused = focused_element(window);
  // The window, its focused element and its first descendants are read in one batch.
  std::vector<Element> batch = {window, focused};
  for (auto& e : descendants(window, 40)) batch.push_back(std::move(e));
  // The code below relies on one result per element in batch order: index 0 is the window, 1 the
  // focused element, and the descendants start at 2.
  std::vector<Json> read = elements_json(batch);
  Json elements = Json::array();
  for (size_t i = 2; i < read.size(); ++i) elements.push_back(std::move(read[i]));

  const auto titles = display.ok() ? main_window_titles(display) : std::map<int, std::string>{};
  const Json windows = visible_windows(windowed_processes(titles), titles, 12, nullptr);

  // The elements are copied here, not moved, because the same initializer also reads their size
  // for the count.
  Json state = {{"active_window_title", title},
                {"active_pid", pid},
                {"visible_windows", collapse(windows)},
                {"accessibility",
                 {{"active_window", std::move(read[0])},
                  {"focused_element", std::move(read[1])},
                  {"elements", elements},
                  {"element_count", elements.size()}}}};
  return to_compact(state);
}

CommandResult list_processes_command() {
  XDisplay display;
  // Without a display the map stays empty, so every process gets an empty title and qualifies for
  // the background list.
  const auto titles = display.ok() ? main_window_titles(display) : std::map<int, std::string>{};
  auto processes = list_processes();
  // Counted before the lists are cut to 20 entries, so it covers every process that was read.
  const size_t total = processes.size();
  // Highest processor time first; processes whose time cannot be read go last.
  std::stable_sort(processes.begin(), processes.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
    // Read times are not negative, so -1 sorts below even 0: times 5, unknown, 0 come out as 5, 0,
    // unknown. Equal times keep the name order of list_processes, since the sort is stable.
    return a.cpu.value_or(-1.0) > b.cpu.value_or(-1.0);
  });
  Json top = Json::array(), background = Json::array();
  for (const auto& p : processes) {
    auto t = titles.find(p.pid);
    const std::string title = t == titles.end() ? std::string() : t->second;
    if (top.size() < 20) {
      top.push_back(Json{{"ProcessName", p.name},
                         {"Id", p.pid},
                         {"CPU", json_or_null(p.cpu)},
                         {"WS", p.working_set},
                         {"MainWindowTitle", title}});
    }
    // This test is independent of the one above, so a busy process without a titled window appears
    // in both lists. The background list can also go on filling after the top list is full.
    if (text::is_blank(title) && background.size() < 20) {
      background.push_back(
          Json{{"ProcessName", p.name}, {"Id", p.pid}, {"CPU", json_or_null(p.cpu)}, {"WS", p.working_set}});
    }
  }
  // The background count is the length of the capped list: with 50 processes lacking a title it is
  // 20, while the total still covers them all.
  Json listing = {{"action", "list_processes"},
                  {"total_processes", total},
                  {"background_count", background.size()},
                  {"top_processes", collapse(top)},
                  {"background_processes", collapse(background)}};
  return to_compact(listing);
}

CommandResult browser_state_command() {
  // Debian ships Firefox as firefox-esr and Chrome's open build as chromium.
  static const std::set<std::string> browsers = {"chrome", "msedge",      "firefox", "brave",
                                                 "opera",  "firefox-esr", "chromium"};
  XDisplay display;
  const auto titles = display.ok() ? main_window_titles(display) : std::map<int, std::string>{};
  const Json windows = visible_windows(windowed_processes(titles), titles, 12, &browsers);
  // The window list is not collapsed here, so it remains an array even with one entry or none. It
  // holds one entry per matching process, carrying that process's first titled window.
  return to_compact(Json{{"action", "browser_state"}, {"browser_windows", windows}, {"browser_count", windows.size()}});
}

namespace {

// No window is a valid answer and not a failure: window_json turns it into null, which is then
// written out as such.
std::string window_answer(const std::optional<TopWindow>& window) { return to_compact(window_json(window)); }

}  // namespace

CommandResult window_at_command(const std::string& x_text, const std::string& y_text) {
  const auto x = text::parse_i64(x_text), y = text::parse_i64(y_text);
  // The numbers are checked before the display, so bad input is reported as such even where no
  // display can be opened.
  if (!x || !y) return fail("window-at needs two whole numbers, not '" + x_text + "' and '" + y_text + "'");
  const XDisplay& display = XDisplay::shared();
  if (!display.ok()) return fail(display.open_error());
  return window_answer(display.window_at(static_cast<int>(*x), static_cast<int>(*y)));
}

CommandResult focused_window_command() {
  const XDisplay& display = XDisplay::shared();
  if (!display.ok()) return fail(display.open_error());
  return window_answer(display.focused_window());
}

CommandResult pointer_window_command() {
  const XDisplay& display = XDisplay::shared();
  if (!display.ok()) return fail(display.open_error());
  const auto at = display.pointer();
  // An unknown pointer position gives the same null answer as a position with no window; only an
  // unusable display makes this command fail.
  return window_answer(at ? display.window_at(at->first, at->second) : std::nullopt);
}

CommandResult windows_command() {
  const XDisplay& display = XDisplay::shared();
  if (!display.ok()) return fail(display.open_error());
  Json list = Json::array();
  // Nothing is filtered here, unlike in main_window_titles: untitled windows, and several windows
  // of one process, each get an entry.
  for (const auto& w : display.client_windows()) list.push_back(window_json(w));
  return to_compact(list);
}

CommandResult destination_command(const std::vector<std::string>& args) {
  const XDisplay& display = XDisplay::shared();
  // This precedes the look at the arguments, so without a display even a malformed call reports
  // the display error instead of the usage text.
  if (!display.ok()) return fail(display.open_error());
  if (args.size() == 1 && args[0] == "keys") return to_compact(keys_destination(display));
  if (args.size() == 1 && args[0] == "pointer") {
    const auto at = display.pointer();
    if (!at) return to_compact(Json{{"none", "no_pointer"}});
    Json d = point_destination(display, at->first, at->second);
    // The position is added to whatever point_destination answers, including a "none" answer, so
    // the caller learns where the pointer was in both cases.
    d["x"] = at->first;
    d["y"] = at->second;
    return to_compact(d);
  }
  if (args.size() == 3 && args[0] == "point") {
    const auto x = text::parse_i64(args[1]), y = text::parse_i64(args[2]);
    if (!x || !y) return fail("destination point needs two whole numbers, not '" + args[1] + "' and '" + args[2] + "'");
    return to_compact(point_destination(display, static_cast<int>(*x), static_cast<int>(*y)));
  }
  return fail("usage: destination keys | destination point X Y | destination pointer");
}

}  // namespace kelvarin::desktop
