#pragma once
// Script nonces of our HTML documents: a fresh one per document served, written onto the inline
// scripts of that document only.
#include <string>
#include <string_view>

namespace kelvarin::server {

//! A new random nonce (hex); one per document served, never reused.
std::string draw_script_nonce();

//! `html` with nonce="<nonce>" on every inline <script> element. Scripts that name a src, and
//! text inside comments or inside a script, are left as they are. Put first among the tag's
//! attributes, so a nonce the document brings itself does not count.
std::string with_script_nonce(std::string_view html, std::string_view nonce);

}  // namespace kelvarin::server
