/*
 * Answers a request for a record's file with a status, a body and a media type, which handle_file
 * in http_server.cpp then sends. answer_file parses the id, needs the database to be up, reads the
 * record and lets served_content_type choose the type from the stored one and the file's name.
 * Failures travel in the same FileAnswer as a file, with a JSON error as the body, so the caller
 * tells them apart by status alone.
 */
#include "server/file_routes.h"

#include <array>

#include "backend/attachment_files.h"
#include "server/api_args.h"
#include "server/api_error.h"

namespace kelvarin::server {

namespace {

// Changes A to Z only, whatever the locale; other bytes, UTF-8 included, pass through as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The media type without parameters, lower case and trimmed.
std::string essence(std::string_view type) {
  // Without a semicolon this is npos, and substr then takes the whole text. "Text/HTML ;
  // charset=x" ends as "text/html".
  const size_t semicolon = type.find(';');
  std::string_view bare = type.substr(0, semicolon);
  while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t')) bare.remove_prefix(1);
  while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
  return ascii_lower(bare);
}

// Compared whole and before the other rules of served_content_type, so a type added here is served
// under its own name. SVG has to be listed, or the search for "xml" would turn it into plain text.
constexpr std::array<std::string_view, 13> kInertTypes = {"image/png",
                                                          "image/jpeg",
                                                          "image/gif",
                                                          "image/webp",
                                                          "image/bmp",
                                                          "image/svg+xml",
                                                          "image/avif",
                                                          "application/pdf",
                                                          "application/json",
                                                          "text/plain",
                                                          "text/csv",
                                                          "text/markdown",
                                                          "application/octet-stream"};

// Only what follows the last dot counts: "a.tar.GZ" looks up "gz", finds nothing and gives an
// empty string.
std::string by_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string ext = ascii_lower(name.substr(dot + 1));
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTable[] = {
      {"png", "image/png"},       {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
      {"webp", "image/webp"},     {"bmp", "image/bmp"},         {"svg", "image/svg+xml"}, {"avif", "image/avif"},
      {"pdf", "application/pdf"}, {"json", "application/json"}, {"txt", "text/plain"},    {"log", "text/plain"},
      {"csv", "text/csv"},        {"md", "text/markdown"},      {"html", "text/plain"},   {"htm", "text/plain"},
      {"py", "text/plain"},       {"rs", "text/plain"},         {"js", "text/plain"},     {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},       {"ogg", "audio/ogg"},         {"mp4", "video/mp4"},     {"webm", "video/webm"},
  };
  for (const Entry& e : kTable)
    if (e.ext == ext) return std::string(e.type);
  return {};
}

// Expects a bare type, as essence and the extension table give it; one with a charset already
// would get a second.
std::string with_charset(std::string type) {
  if (type.rfind("text/", 0) == 0 || type == "application/json" || type == "image/svg+xml") type += "; charset=utf-8";
  return type;
}

FileAnswer failure(ApiErrorType type, std::string message) {
  return FileAnswer{http_status(type), to_compact(error_body(ApiFailure{type, std::move(message)})),
                    "application/json"};
}

}  // namespace

// The order decides: the name is asked only when the stored type fits no earlier rule.
// "application/zip" with "a.MD" becomes "text/markdown; charset=utf-8", while "text/html" with
// "a.png" stays plain text.
std::string served_content_type(std::string_view stored, std::string_view name) {
  const std::string type = essence(stored);
  for (std::string_view inert : kInertTypes)
    if (type == inert) return with_charset(type);
  if (type.rfind("audio/", 0) == 0 || type.rfind("video/", 0) == 0) return type;
  // HTML, scripts, XML and the like are shown as their text, never run.
  if (type.rfind("text/", 0) == 0 || type.find("javascript") != std::string::npos ||
      type.find("xml") != std::string::npos)
    return "text/plain; charset=utf-8";
  const std::string guessed = by_extension(name);
  if (!guessed.empty()) return with_charset(guessed);
  return "application/octet-stream";
}

FileAnswer answer_file(ApiContext& ctx, std::string_view kind, std::string_view id_text) {
  // The route lets through any id without a slash, so one that does not parse gets the same 404 as
  // a missing record.
  const std::optional<int64_t> id = id_from_text(id_text);
  if (!id) return failure(ApiErrorType::kNotFound, "no such file");
  auto state = ctx.startup.state();
  if (!state) return failure(ApiErrorType::kNotReady, "the database has not finished starting");
  const OwnFileKind file_kind = kind == "artifacts" ? OwnFileKind::kArtifact : OwnFileKind::kAttachment;
  // Two layers: the outer one fails when the read fails, the inner one is empty when there is no
  // such file. The outer must be checked first.
  auto file = read_record_file(*state->db, file_kind, *id);
  if (!file) return failure(ApiErrorType::kOperationFailed, file.error().to_string());
  if (!*file) return failure(ApiErrorType::kNotFound, "no such file");
  return FileAnswer{200, std::move((*file)->bytes), served_content_type((*file)->content_type, (*file)->name)};
}

}  // namespace kelvarin::server
