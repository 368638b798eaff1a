/*
 * Gathers the facts about the program's surroundings that the health report shows: the model
 * server and its models, the chosen chat and title models, Python, protoc and the runtime folder.
 * The one-argument form supplies the default probes and hands over to the other. A probe left
 * empty is skipped and its field stays unset. No result is kept, so each call asks again.
 */
#include "engine/system/runtime_health.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "backend/models.h"
#include "backend/runtime_paths.h"
#include "backend/settings.h"
#include "engine/system/protoc.h"
#include "engine/utils/python.h"
#include "llm/model_client.h"
#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

namespace {}  // namespace

// The same interpreter search the script tools use.
HealthProbes default_health_probes() { return {find_python, find_protoc}; }

RuntimeHealth check_runtime_health(const DbHandle& db) { return check_runtime_health(db, default_health_probes()); }

RuntimeHealth check_runtime_health(const DbHandle& db, const HealthProbes& probes) {
  RuntimeHealth h;
  auto first = probe_ollama_models();
  if (first) h.models = std::move(*first);
  // A second probe runs only when the first gave no models, by failure or by an empty list. Its
  // models are not kept, so a server can be reachable with none listed.
  h.ollama_reachable = !h.models.empty() || probe_ollama_models().has_value();
  h.chat_model = get_setting_or(db, "default_chat_model", kDefaultChatModel);
  h.title_model = get_setting_or(db, "title_generator_model", kDefaultChatModel);
  if (probes.find_python) {
    if (auto python = probes.find_python()) h.python_command = text::join(*python, " ");
  }
  if (probes.find_protoc) h.protoc_path = probes.find_protoc();
  h.runtime_dir = runtime_directory().string();
  h.ollama_url = llm::ModelClient().base_url();
  auto installed = [&](const std::string& name) {
    return std::find(h.models.begin(), h.models.end(), name) != h.models.end();
  };
  h.chat_model_installed = installed(h.chat_model);
  h.title_model_installed = installed(h.title_model);
  h.native_tools_active = true;
  return h;
}

}  // namespace kelvarin
