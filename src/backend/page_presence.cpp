/*
 * Keeps one process-wide list of the served origin, own windows and shown pages, and rewrites its
 * file after each change. Each setter locks the mutex, changes one field and calls write_locked
 * before it lets go, so file writes follow the order of the changes. text_locked and write_locked
 * take no lock themselves: the caller must hold it, and locking again there would deadlock.
 */
#include "backend/page_presence.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "db/open_db.h"
#include "support/log.h"

namespace kelvarin {

namespace {

struct Presence {
  std::mutex mutex;
  std::string origin;
  std::map<std::string, PagePlace> shown;
  std::vector<unsigned long> windows;
};

Presence& presence() {
  // Built on the first call, which C++ guards against racing threads.
  static Presence p;
  return p;
}

std::string text_locked(const Presence& p) {
  std::string out;
  // Titles show the address without its scheme.
  std::string host = p.origin;
  if (auto at = host.find("://"); at != std::string::npos) host = host.substr(at + 3);
  if (!host.empty()) out += "origin " + host + "\n";
  for (unsigned long id : p.windows) out += fmt::format("window {}\n", id);
  for (const auto& [id, place] : p.shown)
    out += fmt::format("page {} {} {} {}\n", place.left, place.top, place.width, place.height);
  return out;
}

// Written whole and renamed into place, so a reader never sees half a list.
void write_locked(const Presence& p) {
  const std::string temp = std::string(kPagePresenceFile) + ".new";
  {
    // The enclosing block closes the stream before the rename below.
    std::ofstream out(temp, std::ios::trunc);
    out << text_locked(p);
    if (!out) {
      log::warn("⚠️  Could not write where Kelvarin's pages are shown ({})", temp);
      return;
    }
  }
  if (std::rename(temp.c_str(), kPagePresenceFile) != 0)
    log::warn("⚠️  Could not write where Kelvarin's pages are shown ({})", kPagePresenceFile);
}

}  // namespace

void set_served_origin(const std::string& origin) {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  p.origin = origin;
  write_locked(p);
}

void record_page_presence(const std::string& page_id, bool shown, const PagePlace& place) {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  // A page shown again replaces its place; hiding an unknown page changes nothing.
  if (shown)
    p.shown[page_id] = place;
  else
    p.shown.erase(page_id);
  write_locked(p);
}

void record_own_window(unsigned long xid) {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  p.windows.push_back(xid);
  write_locked(p);
}

std::string page_presence_path() {
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  // Without a readable working directory the relative name is returned.
  return ec ? std::string(kPagePresenceFile) : (here / kPagePresenceFile).string();
}

std::string page_presence_text() {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  return text_locked(p);
}

}  // namespace kelvarin
