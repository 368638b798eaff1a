#pragma once
// Files of the program's own folders as records name them: uploads written into kelvarin_files,
// and the bytes of an artifact's or an attachment's file read back for the interface.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

struct StoredFile {
  std::string filename;   //!< the name shown: the base name of the name given
  std::string file_path;  //!< "kelvarin_files/<stored name>", relative to the working directory
  int64_t size = 0;
};

//! Writes `bytes` into kelvarin_files (created when missing) under the base name of `filename`,
//! made safe (no folders, no control characters, at most 120 bytes); a name that is taken gets
//! "-2", "-3" ... before its extension. The file is created exclusively: nothing is overwritten
//! and no link is followed.
Result<StoredFile> upload_attachment(std::string_view filename, std::string_view bytes);

struct OwnFile {
  std::string bytes;
  std::string content_type;  //!< as the record stores it (may be empty)
  std::string name;          //!< the file's base name
};

enum class OwnFileKind { kArtifact, kAttachment };

//! The bytes of the file that the artifact or attachment row names, only when it is a regular
//! file of one link inside kelvarin_files or the runtime artifacts folder and not empty; nullopt when the
//! row, its path or such a file is missing.
Result<std::optional<OwnFile>> read_record_file(const DbHandle& db, OwnFileKind kind, int64_t id);

//! True when `path` is a regular file of one link inside one of the program's own folders.
bool is_own_file(const std::string& path);
//! True when `path` lies inside one of the program's own folders, whether or not it exists.
bool in_own_folder(const std::string& path);

}  // namespace kelvarin
