#pragma once
// The installed model list of the local model server and the choice of a model for a caller.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! The chat model of a fresh install and of every caller that finds no better one.
inline constexpr const char* kDefaultChatModel = "qwen2.5:7b-instruct";

//! How long the model list may take before the fallback list stands in for it.
inline constexpr std::chrono::milliseconds kModelListTimeout{5000};

//! The two names used when the server cannot be asked.
const std::vector<std::string>& fallback_model_list();
//! While one lives on this thread, the model list is asked once and shared by every model choice
//! made on the thread: a request asks the server once, not once per model call (a silent
//! server costs its time-out once). Scopes nest: a list an outer scope holds already serves the
//! inner ones; otherwise the innermost one asks and holds it.
class ModelListScope {
 public:
  ModelListScope();
  ~ModelListScope();
  ModelListScope(const ModelListScope&) = delete;
  ModelListScope& operator=(const ModelListScope&) = delete;

 private:
  friend std::vector<std::string> list_ollama_models(std::chrono::milliseconds timeout);
  ModelListScope* outer_;
  std::optional<std::vector<std::string>> list_;
};

//! The installed model names; the fallback list on any failure. Never fails, never hangs: the
//! request has a short connect time-out and the total time-out `timeout`.
std::vector<std::string> list_ollama_models(std::chrono::milliseconds timeout = kModelListTimeout);
//! The same question, keeping the failure's text.
Result<std::vector<std::string>> probe_ollama_models();
//! Setting, then preferred model, then first installed, then the default.
std::string resolve_model(const DbHandle& db, const std::string& settings_key,
                          const std::optional<std::string>& preferred, const std::string& default_model);
//! The chat model for an agent: the default_chat_model setting, then `preferred`, then the first
//! installed model, then kDefaultChatModel.
std::string resolve_chat_model(const DbHandle& db, const std::optional<std::string>& preferred = std::nullopt);

}  // namespace kelvarin
