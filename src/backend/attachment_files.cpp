/*
 * Writes uploads into the files folder under a cleaned name, and reads back files named by
 * artifact or attachment rows. An upload has its name cleaned, then tries numbered variants until
 * one can be created exclusively, and removes the file again if writing fails. A read takes the
 * path from the row, checks that it lies in one of the program's own folders, resolves it and
 * checks the opened file once more before returning its bytes. Both folder tests use the same two
 * roots: the files folder and the artifacts folder of the runtime directory.
 */
#include "backend/attachment_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "backend/artifacts.h"
#include "backend/query.h"
#include "backend/row_decoders.h"
#include "backend/runtime_paths.h"
#include "records/rows.h"
#include "support/text.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameBytes = 120;
// Counts the dot as well, so ".jpeg" takes 5 of the 16 bytes.
constexpr size_t kMaxExtensionBytes = 16;

// The base name only, without control characters or leading dots; never a folder.
std::string safe_name(std::string_view given) {
  // Both separators count on any platform: "C:\docs\a.txt" gives "a.txt". A name ending in a slash
  // leaves nothing and becomes "attachment".
  const size_t slash = given.find_last_of("/\\");
  if (slash != std::string_view::npos) given.remove_prefix(slash + 1);
  std::string clean;
  for (char c : text::sanitize_utf8(given)) {
    // Where char is signed, bytes of 0x80 and above are negative and would fall under the 0x20
    // test, losing every non-ASCII letter.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    clean += c;
  }
  clean = text::trim(clean);
  const size_t first = clean.find_first_not_of('.');
  clean = first == std::string::npos ? std::string() : clean.substr(first);
  if (clean.empty()) return "attachment";

  std::string stem = clean, ext;
  const size_t dot = clean.rfind('.');
  // A longer tail after the last dot is treated as part of the stem, so the shortening below may
  // cut it. Leading dots are already gone, so the stem is never empty here.
  if (dot != std::string::npos && clean.size() - dot <= kMaxExtensionBytes) {
    stem = clean.substr(0, dot);
    ext = clean.substr(dot);
  }
  // Only the stem is shortened, so the extension survives: a 200-byte stem with ".pdf" is cut to
  // at most 116 bytes.
  if (stem.size() + ext.size() > kMaxNameBytes)
    stem = std::string(text::truncate_bytes(stem, kMaxNameBytes - ext.size()));
  return stem + ext;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One write may take fewer bytes than asked, so the loop drops what was written and goes on
    // with the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The file's bytes, or nullopt when it is not a regular file with one link or cannot be read.
std::optional<std::string> read_regular(const fs::path& path) {
  // O_NOFOLLOW refuses a link only as the last part of the path, which is why the caller passes a
  // resolved path. The checks below use the open descriptor, so they concern the very file that is
  // read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // A second link may be a file from elsewhere linked in by another program: never served.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        // The result is set only at end of file, so a read error midway gives nullopt and never a
        // truncated file.
        out = std::move(bytes);
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<StoredFile> upload_attachment(std::string_view filename, std::string_view bytes) {
  std::error_code ec;
  if (!ensure_files_dir()) return fail(fmt::format("failed to create {}", kFilesDir));

  const std::string name = safe_name(filename);
  const fs::path as_name(name);
  const std::string stem = as_name.stem().string();
  const std::string ext = as_name.extension().string();
  for (int n = 1; n < 10000; ++n) {
    // The first try uses the plain name, later ones number it: "report.pdf", "report-2.pdf",
    // "report-3.pdf", up to 9999.
    const std::string stored = n == 1 ? name : fmt::format("{}-{}{}", stem, n, ext);
    const fs::path path = fs::path(kFilesDir) / stored;
    // note: O_EXCL never opens an existing file, and with O_CREAT it follows no link either
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name moves on to the next number; any other error would likely repeat, so it
      // ends the upload.
      if (errno == EEXIST) continue;
      return fail(Error(std::strerror(errno)).with_context(fmt::format("failed to store {}", name)));
    }
    auto written = write_all(fd, bytes);
    // Closing can report a write error that came late. An earlier error from write_all is kept.
    if (::close(fd) != 0 && written) written = fail(std::strerror(errno));
    if (!written) {
      // Removes the partial file, so its name is free again. The error_code overload does not
      // throw, and the write error is still the one returned.
      fs::remove(path, ec);
      return fail(written.error().with_context(fmt::format("failed to store {}", name)));
    }
    return StoredFile{name, path.string(), static_cast<int64_t>(bytes.size())};
  }
  return fail(fmt::format("no free file name for {}", name));
}

bool in_own_folder(const std::string& path) {
  // Works on the path alone, without requiring the file to exist, unlike is_own_file.
  for (const fs::path& root : {fs::path(kFilesDir), runtime_directory() / "artifacts"})
    if (would_be_inside(path, root)) return true;
  return false;
}

bool is_own_file(const std::string& path) {
  struct stat st {};
  // A file with a second link may be one from elsewhere linked into our folder.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  for (const fs::path& root : {fs::path(kFilesDir), runtime_directory() / "artifacts"})
    if (is_inside(path, root)) return true;
  return false;
}

Result<std::optional<OwnFile>> read_record_file(const DbHandle& db, OwnFileKind kind, int64_t id) {
  // Both branches leave the path unset when the row is missing, so a missing row and a row without
  // a path end in the same nullopt below. Only a failed query is an error.
  std::optional<std::string> path, content_type;
  if (kind == OwnFileKind::kArtifact) {
    auto artifact = get_artifact(db, id);
    if (!artifact) return fail(artifact.error());
    if (*artifact) path = (*artifact)->file_path, content_type = (*artifact)->content_type;
  } else {
    auto attachment = backend::query_optional(
        db, "SELECT id, message_id, filename, file_path, content_type, size FROM attachments WHERE id = ?", {id},
        read_attachment_row);
    if (!attachment) return fail(attachment.error());
    if (*attachment) path = (*attachment)->file_path, content_type = (*attachment)->content_type;
  }
  if (!path || text::is_blank(*path)) return std::optional<OwnFile>();
  const std::string trimmed = text::trim(*path);
  if (!is_own_file(trimmed)) return std::optional<OwnFile>();

  // Read the resolved path, so that a link swapped in after the check is not followed.
  std::error_code ec;
  const fs::path resolved = fs::canonical(trimmed, ec);
  if (ec) return std::optional<OwnFile>();
  auto bytes = read_regular(resolved);
  // An empty file counts as missing.
  if (!bytes || bytes->empty()) return std::optional<OwnFile>();
  return std::optional<OwnFile>(OwnFile{std::move(*bytes), content_type.value_or(""), resolved.filename().string()});
}

}  // namespace kelvarin
