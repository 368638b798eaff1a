#pragma once
// GET /files/artifacts/<id> and /files/attachments/<id>: the bytes of a record's file for <img>
// and links. Only files inside the program's own folders are served, each as an inert document.
#include <string>
#include <string_view>

#include "server/api_context.h"

namespace kelvarin::server {

//! The path pattern of the file routes: kind, then the record id in decimal.
inline constexpr const char* kFileRoutePattern = R"(/files/(artifacts|attachments)/([^/]+))";
//! The policy of every served file: no scripts, no plug-ins, an origin of its own (an SVG or an
//! HTML file opened as a page stays inert).
inline constexpr const char* kFileContentSecurityPolicy =
    "sandbox; default-src 'none'; img-src 'self' data:; style-src 'self'; media-src 'self'";

struct FileAnswer {
  int status = 200;
  std::string body;
  std::string content_type;
};

//! The file of record `id_text` of `kind` ("artifacts" or "attachments"), or the one error shape.
FileAnswer answer_file(ApiContext& ctx, std::string_view kind, std::string_view id_text);

//! The media type a file is served with: the stored type when it is an inert one (images, PDF,
//! audio, video, plain data), other text types as plain text, else by the name's extension, else
//! "application/octet-stream". Never a type a browser would run as a script or page.
std::string served_content_type(std::string_view stored, std::string_view name);

}  // namespace kelvarin::server
