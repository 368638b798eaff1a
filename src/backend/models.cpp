#include "backend/models.h"

#include <algorithm>
#include <chrono>

#include "backend/settings.h"
#include "llm/model_client.h"
#include "support/http_client.h"
#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

namespace {
// A silent server must not hang start-up.
constexpr std::chrono::milliseconds kTagsConnectTimeout{2000};
constexpr std::chrono::milliseconds kTagsTimeout{5000};

Result<Json> fetch_tags() {
  HttpRequest req;
  req.url = llm::ModelClient().base_url() + "/api/tags";
  req.connect_timeout = kTagsConnectTimeout;
  req.timeout = kTagsTimeout;
  auto resp = http_send(req);
  if (!resp) return fail(resp.error());
  try {
    return Json::parse(resp->body);
  } catch (const Json::parse_error& e) {
    return fail(e.what());
  }
}

std::vector<std::string> names_of(const Json& models) {
  std::vector<std::string> out;
  for (const auto& m : models)
    if (m.is_object() && m.contains("name") && m["name"].is_string()) out.push_back(m["name"].get<std::string>());
  return out;
}
}  // namespace

const std::vector<std::string>& fallback_model_list() {
  static const std::vector<std::string> list{"llama3:latest", "qwen2.5:7b-instruct"};
  return list;
}

namespace {
thread_local ModelListScope* current_scope = nullptr;

std::vector<std::string> fetch_model_list() {
  auto tags = fetch_tags();
  if (!tags || !tags->is_object()) return fallback_model_list();
  auto it = tags->find("models");
  if (it == tags->end() || !it->is_array()) return fallback_model_list();
  return names_of(*it);
}
}  // namespace

ModelListScope::ModelListScope() : outer_(current_scope) { current_scope = this; }
ModelListScope::~ModelListScope() { current_scope = outer_; }

std::vector<std::string> list_ollama_models() {
  if (!current_scope) return fetch_model_list();
  if (!current_scope->list_) current_scope->list_ = fetch_model_list();
  return *current_scope->list_;
}

Result<std::vector<std::string>> probe_ollama_models() {
  auto tags = fetch_tags();
  if (!tags) return fail(tags.error());
  if (tags->is_object()) {
    auto it = tags->find("models");
    if (it != tags->end() && it->is_array()) return names_of(*it);
  }
  return std::vector<std::string>{};
}

std::string resolve_model(const DbHandle& db, const std::string& settings_key,
                          const std::optional<std::string>& preferred, const std::string& default_model) {
  const auto installed = list_ollama_models();
  auto usable = [&](const std::string& name) {
    return !name.empty() && (installed.empty() || std::find(installed.begin(), installed.end(), name) != installed.end());
  };
  const std::string configured = text::trim(get_setting_or(db, settings_key, default_model));
  if (usable(configured)) return configured;
  if (preferred) {
    const std::string p = text::trim(*preferred);
    if (usable(p)) return p;
  }
  if (!installed.empty()) return installed.front();
  return default_model;
}

}  // namespace kelvarin
