#pragma once
// The built UI, compiled into the program: one asset per file of ui/dist.
#include <span>
#include <string>
#include <string_view>

#include "support/embedded_file.h"

std::span<const kelvarin::EmbeddedFile> embedded_ui_files();
//! The bundle's text files compressed at build time: "<name>.br" and "<name>.gz".
std::span<const kelvarin::EmbeddedFile> embedded_ui_packed_files();

namespace kelvarin::server {

//! One stored form of a file: the bytes as they go out and how they are encoded.
struct UiForm {
  std::string_view data;
  std::string_view encoding;      //!< "br", "gzip", or empty for the file itself
  std::string etag;               //!< quoted, from the content, different for each form
};

struct UiAsset {
  std::string_view path;          //!< "/assets/app.js"
  std::string_view content_type;
  UiForm plain;
  UiForm brotli;                  //!< empty data when there is no smaller form
  UiForm gzip;

  //! The form to send to a client that sent this Accept-Encoding: the smallest one it accepts.
  const UiForm& form_for(std::string_view accept_encoding) const;
};

//! The asset for a request path. Any address outside the bundle's folders is a page address and
//! gets index.html, so that a reload on /agents still loads the UI; a missing file inside one of
//! the folders (/assets/...) gives null.
const UiAsset* find_ui_asset(std::string_view path);
//! Only our own files, plus the inline scripts the bundle lists by hash, plus scripts and styles
//! that carry this launch's chart frame nonce.
const std::string& content_security_policy();
//! A random value made once per launch. An HTML chart is shown in a sandboxed srcdoc frame, which
//! inherits the page's policy; the page marks the chart's own scripts and styles with this nonce
//! so they run there, in the frame's isolated origin, while the page's own policy stays strict.
const std::string& chart_frame_nonce();

}  // namespace kelvarin::server
