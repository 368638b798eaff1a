#pragma once
// The database itself: its files, and the connection with the migrations applied. Each open_db
// call opens its own pool and id generator.
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! The database file, relative to the working directory, as the connection address names it.
inline constexpr const char* kDatabaseAddress = "sqlite:kelvarin.db?mode=rwc";
inline constexpr const char* kDatabaseFile = "kelvarin.db";
//! Where each process that opens the database holds the lock of its run owner id.
inline constexpr const char* kRunOwnersFile = "kelvarin.db-owners";
//! Where the processes on this database mark the desktop input their agents send
//! (backend/desktop_acting.h).
inline constexpr const char* kDesktopActingFile = "kelvarin.db-acting";
//! Stands while the operator has paused or stopped the desktop session (backend/desktop_halt.h).
inline constexpr const char* kDesktopHaltFile = "kelvarin.db-halt";
//! Where Kelvarin's pages shown in a browser say where they lie on screen (backend/page_presence.h).
inline constexpr const char* kPagePresenceFile = "kelvarin.db-pages";

//! Connects to kDatabaseFile and applies the embedded migrations (no seeding).
Result<DbHandle> open_db();

//! kDatabaseFile and the files beside it that nothing but SQLite and the data layers open: SQLite's
//! journal, write-ahead log and its index, the shared id state, the room kept for a full disk, the
//! run owners' locks and the desktop input mark.
std::vector<std::string> database_files();

}  // namespace kelvarin
