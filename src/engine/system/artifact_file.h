#pragma once
// "Open" on an artifact: the file its row names, handed to the desktop's opener.
#include <cstdint>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! Opens the file stored on the artifact's row, never a path the caller names. Fails not-found
//! for a gone artifact; invalid-input for a row without a file, one naming a folder, a file that
//! cannot be read or would run when opened, and one the opener could not open; with the
//! system's error when there is no opener.
Result<void> open_artifact_file(const DbHandle& db, int64_t artifact_id);

}  // namespace kelvarin
