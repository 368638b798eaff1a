#pragma once
// The runtime health report of the Settings page: model server, model settings, Python,
// protoc and the runtime folder.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"

namespace kelvarin {

struct RuntimeHealth {
  std::string ollama_url;                     //!< the model client's base address
  std::vector<std::string> models;            //!< installed models; empty when the first probe failed
  std::string chat_model;                     //!< default_chat_model, default "qwen2.5:7b-instruct"
  std::string title_model;                    //!< title_generator_model, default "qwen2.5:7b-instruct"
  std::string runtime_dir;                    //!< the tool runtime folder (not created or checked)
  std::optional<std::string> python_command;  //!< interpreter command words joined by blanks
  std::optional<std::string> protoc_path;
  bool ollama_reachable = false;
  bool chat_model_installed = false;
  bool title_model_installed = false;
  bool native_tools_active = true;
};

//! The outside lookups of the report; replaceable so that tests and the engine can plug in their own.
struct HealthProbes {
  std::function<std::optional<std::vector<std::string>>()> find_python;
  std::function<std::optional<std::string>()> find_protoc;
};

//! The default lookups: a Python probe ("--version" with a time-out over KELVARIN_PYTHON, python,
//! python3) and find_protoc.
HealthProbes default_health_probes();

//! Never fails: every lookup has a value for failure.
RuntimeHealth check_runtime_health(const DbHandle& db);
RuntimeHealth check_runtime_health(const DbHandle& db, const HealthProbes& probes);

}  // namespace kelvarin
