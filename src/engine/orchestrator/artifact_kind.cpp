/*
 * Sorts a step's output text into link, image, file, record or note, and derives a MIME type and a
 * short label. The kind comes from a fixed order of tests on the trimmed text, the first match
 * deciding; the file tests look at the disk as well as at the spelling. The label is worked out
 * separately, from a kind that the caller passes in.
 */
#include "engine/orchestrator/artifact_kind.h"

#include <filesystem>
#include <map>

#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The last path component ('/' or '\' separate; trailing separators ignored).
std::string last_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The extension is what follows the last dot of the last component: "a.tar.gz" gives "gz". A name
// whose only dot leads it, such as ".profile", has none, while "name." gives an empty string
// rather than nullopt, which real_extension turns down.
std::optional<std::string> extension_of(std::string_view text) {
  const std::string name = last_component(text);
  if (name.empty() || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_absolute_path(std::string_view t) {
  if (t.starts_with("/")) return true;
  if (t.size() >= 3 && std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':' && (t[2] == '\\' || t[2] == '/'))
    return true;
  return t.starts_with("\\\\");  // UNC and verbatim paths
}

// The error_code overload reports a failed lookup as false instead of throwing. A relative path is
// looked up from the process's working directory.
bool exists(const std::string& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Text is a file path only when it looks like one: no blanks and a real extension (letters or
// digits, at most 8), so a sentence ending in a full stop stays a note.
bool has_blank(std::string_view t) { return t.find_first_of(" \t\r\n") != std::string_view::npos; }

bool real_extension(const std::optional<std::string>& ext) {
  if (!ext || ext->empty() || ext->size() > 8) return false;
  for (char c : *ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string mime_type_for_extension(std::string_view extension) {
  static const std::map<std::string, std::string> table = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"avif", "image/avif"},
      {"pdf", "application/pdf"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"tar", "application/x-tar"},
      {"xml", "application/xml"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"rtf", "application/rtf"},
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"py", "text/x-python"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"exe", "application/x-msdownload"},
      {"sh", "application/x-sh"},
  };
  std::string key;
  for (char c : extension) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = table.find(key);
  return it == table.end() ? "application/octet-stream" : it->second;
}

ArtifactKind infer_artifact_kind(std::string_view raw) {
  const std::string t = text::trim(raw);
  // Links are tested first, since a web address ending in ".png" has no blanks and a real
  // extension and would pass for an image below.
  if (t.starts_with("http://") || t.starts_with("https://")) return {"link", "text/uri-list"};
  const auto ext = extension_of(t);
  // An existing path may hold blanks; any other must be free of them and be absolute or carry a
  // real extension. So "out/plot.PNG" need not exist: its extension gives image/png, hence
  // "image".
  if (!t.empty() && (exists(t) || (!has_blank(t) && (is_absolute_path(t) || real_extension(ext))))) {
    std::string type = mime_type_for_extension(ext.value_or(""));
    return {type.starts_with("image/") ? "image" : "file", type};
  }
  // With exceptions off, bad input parses to a discarded value, so prose and empty text fall
  // through to a note. A bare number such as 42 is valid JSON and becomes a record, unless a file
  // has that name.
  if (!Json::parse(t, nullptr, false).is_discarded()) return {"record", "application/json"};
  return {"note", "text/plain"};
}

std::string artifact_label(std::string_view kind, std::string_view given_text, std::string_view content) {
  const std::string body = text::trim(content);
  if (kind == "image" || kind == "file") {
    const std::string name = last_component(body);
    // A path such as "/" leaves no usable component; its label then falls back to the given text
    // below.
    if (!name.empty() && name != "..") {
      if (kind == "image") {
        std::string lower;
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("desktop") != std::string::npos) return "Desktop Screenshot";
      }
      return name;
    }
  } else if (kind == "link") {
    return "Linked Artifact";
  }
  std::string source = text::trim(given_text);
  if (source.empty()) source = body;
  // Trimmed again because the cut may land just after a blank.
  return text::trim(text::take_chars(source, 72));
}

}  // namespace kelvarin
