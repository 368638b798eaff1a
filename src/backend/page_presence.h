#pragma once
// Kelvarin's pages as a browser shows them: each page tells the server while it is shown and
// where its window lies on screen, which no agent can forge without running script in the page.
// The desktop helper reads the list from a file beside the database before every event it sends,
// and takes a window that lies where a shown page does, or developer tools titled with this
// launch's address, as Kelvarin's own.
#include <string>

namespace kelvarin {

//! Where a page's browser window lies on screen, as the page reads it.
struct PagePlace {
  int left = 0, top = 0, width = 0, height = 0;
};

//! The address this launch serves its pages on ("http://127.0.0.1:PORT"), written with the list.
void set_served_origin(const std::string& origin);
//! Records whether the page `page_id` is shown now, and where; a hidden page leaves the list.
void record_page_presence(const std::string& page_id, bool shown, const PagePlace& place);
//! Records the window face's own window: a run of another launch on the same database (the
//! command line) takes it as Kelvarin's from the moment it is shown, before its page reports.
void record_own_window(unsigned long xid);
//! The list file's absolute path, for the desktop helper.
std::string page_presence_path();
//! The file's text: "origin HOST:PORT", one "window ID" a window of the window face, then one
//! "page L T W H" a shown page.
std::string page_presence_text();

}  // namespace kelvarin
