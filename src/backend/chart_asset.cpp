/*
 * Turns a path into the text of a chart document, or into a red HTML paragraph that says why there
 * is none. The path loses its url prefix, is resolved against the root or the working directory,
 * and then passes a chain of tests before and after the read. The first test that fails ends the
 * call, so the caller has a string to show either way.
 */
#include "backend/chart_asset.h"

#include <filesystem>

#include "backend/attachment_files.h"
#include "platform/outside_file.h"
#include "support/text.h"

namespace kelvarin {

namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string load_error(std::string_view why) {
  return "<p style='color:red;font-family:sans-serif'>Chart load error: " + escape_html(why) + "</p>";
}

std::string_view strip_repeated(std::string_view s, std::string_view prefix) {
  while (s.substr(0, prefix.size()) == prefix) s.remove_prefix(prefix.size());
  return s;
}

}  // namespace

std::string read_chart_asset(std::string_view path) {
  // On this system a file url's path is absolute ("file:///home/u/c.html" is /home/u/c.html).
  std::string_view rest = strip_repeated(path, "file://");
  // Noted before the slashes go: joining a path that still starts with "/" would throw the working
  // directory away.
  const bool absolute = !rest.empty() && rest.front() == '/';
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::filesystem::path file = absolute ? std::filesystem::path("/") / rest
                                     : ec     ? std::filesystem::path(rest)
                                              : cwd / rest;

  // The folder test comes first: a path outside gets one answer, whether or not it exists.
  if (!in_own_folder(file.string())) return load_error("the file is not inside the program's folders");
  if (!std::filesystem::exists(file, ec)) return load_error("No such file or directory");
  if (!is_own_file(file.string())) return load_error("the file is not inside the program's folders");
  auto opened = open_outside_file(file.string());
  if (!opened) return load_error("No such file or directory");
  auto text = opened->read();
  if (!text) return load_error(text.error().message());
  // Text the sanitizer would change is refused whole, not shown repaired.
  if (text::sanitize_utf8(*text) != *text) return load_error("stream did not contain valid UTF-8");
  return std::move(*text);
}

}  // namespace kelvarin
