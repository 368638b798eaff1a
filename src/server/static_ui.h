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
  std::string_view encoding;  //!< "br", "gzip", or empty for the file itself
  std::string etag;           //!< quoted, from the content, different for each form
};

struct UiAsset {
  std::string_view path;  //!< "/assets/app.js"
  std::string_view content_type;
  UiForm plain;
  UiForm brotli;  //!< empty data when there is no smaller form
  UiForm gzip;

  //! The form to send to a client that sent this Accept-Encoding: the smallest one it accepts.
  const UiForm& form_for(std::string_view accept_encoding) const;
};

//! The asset for a request path. Any address outside the bundle's folders is a page address and
//! gets index.html, so that a reload on /agents still loads the UI; a missing file inside one of
//! the folders (/assets/...) gives null.
const UiAsset* find_ui_asset(std::string_view path);
//! The policy of a page whose inline scripts carry `nonce` (none when empty): our own files,
//! the inline scripts the bundle lists by hash, and frames of our own (the chart documents).
std::string page_content_security_policy(std::string_view nonce);
//! The same policy without a nonce, for every answer that is not a page.
const std::string& content_security_policy();

}  // namespace kelvarin::server
