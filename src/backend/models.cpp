/*
 * Picks a model name by checking candidates against the server's list, which is fetched at most
 * once while a ModelListScope holds it. Live scopes form a per-thread chain from the innermost
 * outwards, and list_ollama_models searches that chain before it asks the server.
 */
#include "backend/models.h"

#include <algorithm>

#include "backend/settings.h"
#include "llm/model_client.h"
#include "support/text.h"

namespace kelvarin {

const std::vector<std::string>& fallback_model_list() {
  static const std::vector<std::string> list{"llama3:latest", "qwen2.5:7b-instruct"};
  return list;
}

namespace {
// Being per thread, the chain needs no lock, but a scope does not serve work handed to another
// thread.
thread_local ModelListScope* current_scope = nullptr;

// Connecting gets at most two seconds of the total: 5000 ms allows 2000, while 500 ms allows 500.
// A failure and an absent list both give the fallback, but a present, empty list is returned as it
// is.
std::vector<std::string> fetch_model_list(std::chrono::milliseconds timeout) {
  auto names = llm::ModelClient().list_models(std::min(timeout, std::chrono::milliseconds(2000)), timeout);
  if (!names || !*names) return fallback_model_list();
  return std::move(**names);
}
}  // namespace

ModelListScope::ModelListScope() : outer_(current_scope) { current_scope = this; }
// Scopes must end in reverse order of creation, as local objects do; otherwise current_scope could
// point to one already destroyed.
ModelListScope::~ModelListScope() { current_scope = outer_; }

std::vector<std::string> list_ollama_models(std::chrono::milliseconds timeout) {
  if (!current_scope) return fetch_model_list(timeout);
  for (const ModelListScope* scope = current_scope; scope; scope = scope->outer_) {
    if (scope->list_) return *scope->list_;
  }
  // A fallback list is kept as well, so later calls in this scope do not wait for a silent server
  // again.
  current_scope->list_ = fetch_model_list(timeout);
  return *current_scope->list_;
}

Result<std::vector<std::string>> probe_ollama_models() {
  auto names = llm::ModelClient().list_models();
  if (!names) return fail(names.error());
  // An absent list becomes an empty one here, not the fallback names.
  return names->value_or(std::vector<std::string>{});
}

std::string resolve_model(const DbHandle& db, const std::string& settings_key,
                          const std::optional<std::string>& preferred, const std::string& default_model) {
  const auto installed = list_ollama_models();
  // With an empty list there is nothing to check against, so any non-empty name passes. Otherwise
  // the match is exact, tag included: "llama3" does not match "llama3:latest".
  auto usable = [&](const std::string& name) {
    return !name.empty() &&
           (installed.empty() || std::find(installed.begin(), installed.end(), name) != installed.end());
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

std::string resolve_chat_model(const DbHandle& db, const std::optional<std::string>& preferred) {
  return resolve_model(db, "default_chat_model", preferred, kDefaultChatModel);
}

}  // namespace kelvarin
