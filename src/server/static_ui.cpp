/*
 * Serves the embedded UI files from a table built once, on first use, and derives the content
 * security policy from the same table. find_ui_asset maps a request path to an asset, and the
 * asset's form_for then picks the plain, gzip or brotli bytes by the client's Accept-Encoding
 * header. Each form carries its own ETag, so a cache cannot take one encoding for another. The
 * table is not changed after it is built, so the pointers and views handed out stay valid until
 * the program ends.
 */
#include "server/static_ui.h"

#include <cctype>
#include <charconv>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "support/json.h"
#include "support/sha2.h"

namespace kelvarin::server {

namespace {

std::string_view content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

// The first eight digest bytes give 16 hex digits between the quotes.
std::string etag_of(std::string_view data) {
  const std::string digest = sha256(data);
  std::string out = "\"";
  for (size_t i = 0; i < 8; ++i) out += fmt::format("{:02x}", static_cast<unsigned char>(digest[i]));
  return out + "\"";
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Whether an Accept-Encoding header takes a coding: named with a weight above 0, or, when not
// named, covered by "*" with one.
bool accepts(std::string_view header, std::string_view coding) {
  // Unset means "not mentioned", which differs from a weight of 0. For "gzip;q=0, *", gzip is
  // named with 0 and refused although "*" would take it, while br is not named and is accepted
  // through "*".
  std::optional<bool> named, any;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string_view name = trimmed(item.substr(0, semi));
    double q = 1;
    if (semi != std::string_view::npos) {
      std::string_view param = trimmed(item.substr(semi + 1));
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        param.remove_prefix(2);
        // from_chars leaves q alone when it cannot parse, so an unreadable weight counts as 0, a
        // refusal.
        q = 0;
        std::from_chars(param.data(), param.data() + param.size(), q);
      }
    }
    if (iequals(name, coding))
      named = q > 0;
    else if (name == "*")
      any = q > 0;
  }
  return named.value_or(any.value_or(false));
}

UiForm form_of(std::string_view data, std::string_view encoding) {
  std::string etag = etag_of(data);
  // Inserted before the closing quote, so the tag stays one quoted string ending in, say, -br.
  if (!encoding.empty()) etag.insert(etag.size() - 1, "-" + std::string(encoding));
  return UiForm{data, encoding, std::move(etag)};
}

const std::map<std::string, UiAsset, std::less<>>& assets() {
  // Allocated once and not freed, so assets remain usable even while other static objects are
  // being destroyed at exit.
  static const auto* table = [] {
    std::map<std::string_view, std::string_view> packed;
    for (const EmbeddedFile& file : embedded_ui_packed_files()) packed.emplace(file.name, file.data);
    // A stored form is kept only when it is smaller than the file.
    auto smaller_form = [&](std::string_view name, std::string_view suffix, std::string_view encoding, size_t size) {
      auto it = packed.find(std::string(name) + std::string(suffix));
      return it != packed.end() && it->second.size() < size ? form_of(it->second, encoding) : UiForm{};
    };
    auto* m = new std::map<std::string, UiAsset, std::less<>>();
    for (const EmbeddedFile& file : embedded_ui_files()) {
      if (file.name.empty()) continue;
      std::string path = "/" + std::string(file.name);
      UiAsset asset;
      asset.content_type = content_type_for(path);
      asset.plain = form_of(file.data, "");
      asset.brotli = smaller_form(file.name, ".br", "br", file.data.size());
      asset.gzip = smaller_form(file.name, ".gz", "gzip", file.data.size());
      auto [it, inserted] = m->emplace(path, std::move(asset));
      // The view must point at the key inside the map, not at the local `path`, which dies with
      // this iteration. Map nodes do not move when others are added.
      it->second.path = it->first;
    }
    return m;
  }();
  return *table;
}

}  // namespace

const UiForm& UiAsset::form_for(std::string_view accept_encoding) const {
  const UiForm* best = &plain;
  for (const UiForm* form : {&gzip, &brotli}) {
    // Weights matter only as above 0 or not: with gzip at 300 bytes and brotli at 250, "gzip,
    // br;q=0.1" gets brotli. On equal sizes brotli wins, as it is tried last. Plain is the
    // fallback whatever the header says.
    if (!form->data.empty() && form->data.size() <= best->data.size() && accepts(accept_encoding, form->encoding)) {
      best = form;
    }
  }
  return *best;
}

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
    // Keys are sorted, so the first one not below "/assets/" starts with it if any file lies in
    // that folder. For "/blog/" no key does, and the path falls through to index.html.
    auto it = table.lower_bound(folder);
    if (it != table.end() && std::string_view(it->first).substr(0, folder.size()) == folder) return nullptr;
  }
  if (auto it = table.find(std::string_view("/index.html")); it != table.end()) return &it->second;
  return nullptr;
}

std::string page_content_security_policy(std::string_view nonce) {
  static const std::string scripts = [] {
    std::string out = "'self'";
    // If the bundle has no csp.json, this lookup falls back to index.html. Parsing is told not to
    // throw, so text that is not JSON yields no object and the list stays at 'self'.
    if (const UiAsset* csp = find_ui_asset("/csp.json")) {
      Json j = Json::parse(csp->plain.data, nullptr, false);
      if (j.is_object() && j.contains("script_hashes") && j["script_hashes"].is_array()) {
        for (const auto& h : j["script_hashes"]) {
          if (h.is_string()) out += " " + h.get<std::string>();
        }
      }
    }
    return out;
  }();
  const std::string with_nonce = nonce.empty() ? scripts : scripts + " 'nonce-" + std::string(nonce) + "'";
  // base-uri, form-action and frame-ancestors do not fall back to default-src, so each must be
  // spelled out.
  return "default-src 'none'; script-src " + with_nonce +
         "; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self'; "
         "manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-src 'self'; frame-ancestors 'none'";
}

const std::string& content_security_policy() {
  static const std::string policy = page_content_security_policy("");
  return policy;
}

}  // namespace kelvarin::server
