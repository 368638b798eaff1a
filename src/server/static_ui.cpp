#include "server/static_ui.h"

#include <openssl/evp.h>

#include <map>

#include <fmt/format.h>

#include "support/json.h"

namespace kelvarin::server {

namespace {

std::string_view content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".png", "image/png"},                 {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},              {".woff", "font/woff"},
      {".ico", "image/x-icon"},              {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

std::string etag_of(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  std::string out = "\"";
  for (unsigned int i = 0; i < 8 && i < len; ++i) out += fmt::format("{:02x}", digest[i]);
  return out + "\"";
}

const std::map<std::string, UiAsset, std::less<>>& assets() {
  static const auto* table = [] {
    auto* m = new std::map<std::string, UiAsset, std::less<>>();
    for (const EmbeddedFile& file : embedded_ui_files()) {
      if (file.name.empty()) continue;
      std::string path = "/" + std::string(file.name);
      UiAsset asset;
      asset.data = file.data;
      asset.content_type = content_type_for(path);
      asset.etag = etag_of(file.data);
      auto [it, inserted] = m->emplace(path, asset);
      it->second.path = it->first;
    }
    return m;
  }();
  return *table;
}

}  // namespace

const UiAsset* find_ui_asset(std::string_view path) {
  const auto& table = assets();
  if (path.empty() || path == "/") path = "/index.html";
  // Browsers ask for this before the page names its icon.
  if (path == "/favicon.ico") path = "/assets/kelvarin.png";
  if (auto it = table.find(path); it != table.end()) return &it->second;
  // A missing file inside one of the bundle's folders is a 404. Any other address is a page
  // address, even one with a dot in it (/blog/1.5): the UI reports why it does not parse.
  const size_t folder_end = path.find('/', 1);
  if (folder_end != std::string_view::npos) {
    const std::string_view folder = path.substr(0, folder_end + 1);
    auto it = table.lower_bound(folder);
    if (it != table.end() && std::string_view(it->first).substr(0, folder.size()) == folder) return nullptr;
  }
  if (auto it = table.find(std::string_view("/index.html")); it != table.end()) return &it->second;
  return nullptr;
}

std::string page_content_security_policy(std::string_view nonce) {
  static const std::string scripts = [] {
    std::string out = "'self'";
    if (const UiAsset* csp = find_ui_asset("/csp.json")) {
      Json j = Json::parse(csp->data, nullptr, false);
      if (j.is_object() && j.contains("script_hashes") && j["script_hashes"].is_array()) {
        for (const auto& h : j["script_hashes"]) {
          if (h.is_string()) out += " " + h.get<std::string>();
        }
      }
    }
    return out;
  }();
  const std::string with_nonce = nonce.empty() ? scripts : scripts + " 'nonce-" + std::string(nonce) + "'";
  return "default-src 'none'; script-src " + with_nonce +
         "; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self'; "
         "manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-src 'self'; frame-ancestors 'none'";
}

const std::string& content_security_policy() {
  static const std::string policy = page_content_security_policy("");
  return policy;
}

}  // namespace kelvarin::server
