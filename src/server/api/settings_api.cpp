/*
 * Serves the settings page: reads the settings, saves one, and checks the runtime's health.
 * Reading and saving work on the database within the call. The health check starts a job and
 * answers with its id, and the report becomes that job's result.
 */
#include "server/api/settings_api.h"

#include <chrono>

#include "backend/page_settings.h"
#include "backend/settings.h"
#include "engine/system/runtime_health.h"
#include "records/datetime_text.h"
#include "server/api/api_read.h"
#include "support/json_or_null.h"

namespace kelvarin::server {

namespace {

// Flattens the health report into one object. The Python command and the protoc path may be absent
// and are then null.
Json health_json(const RuntimeHealth& h) {
  Json j = Json::object();
  j["ollama_url"] = h.ollama_url;
  j["models"] = h.models;
  j["chat_model"] = h.chat_model;
  j["title_model"] = h.title_model;
  j["runtime_dir"] = h.runtime_dir;
  j["python_command"] = json_or_null(h.python_command);
  j["protoc_path"] = json_or_null(h.protoc_path);
  j["ollama_reachable"] = h.ollama_reachable;
  j["chat_model_installed"] = h.chat_model_installed;
  j["title_model_installed"] = h.title_model_installed;
  j["native_tools_active"] = h.native_tools_active;
  return j;
}

}  // namespace

ApiResult handle_get_all_settings(ApiContext& ctx, const ApiArgs&) {
  Json out = Json::object();
  // Starts from an empty object, so having no settings gives {} and not null. Should a key come
  // twice, the later value wins.
  for (const auto& [key, value] : get_all_settings(*ctx.state->db)) out[key] = value;
  return out;
}

// {key, value}: only the keys the pages edit; the value is stored as given.
ApiResult handle_save_setting(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(key, args.string("key"));
  KELVARIN_READ(value, args.string("value"));
  // Has to come before the save: this is the check that limits which keys a page can write, and it
  // sees the value as well.
  if (auto refusal = page_setting_refusal(*key, *value)) return api_fail(ApiErrorType::kInvalidRequest, *refusal);
  return api_done(save_setting(*ctx.state->db, *key, *value));
}

ApiResult handle_check_runtime_health(ApiContext& ctx, const ApiArgs&) {
  // The job gets its own shared pointer to the state, because it can still be running after this
  // call and its ctx are gone.
  std::shared_ptr<const GlobalState> state = ctx.state;
  const std::string job_id =
      ctx.jobs.start(JobSpec{"check_runtime_health", "runtime_health"}, [state](JobControl&) -> Result<Json> {
        Json j = health_json(check_runtime_health(*state->db));
        // Taken after the check has finished, so the time in UTC marks the end of the check, not
        // the request.
        j["checked_at"] = datetime_text::utc_text(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S");
        return j;
      });
  return Json{{"job_id", job_id}};
}

}  // namespace kelvarin::server
