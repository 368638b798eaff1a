#include "server/api/common_api.h"

#include "backend/agents.h"
#include "backend/models.h"
#include "backend/page_presence.h"
#include "server/api/record_json.h"

namespace kelvarin::server {

namespace {

Json startup_json(const StartupSnapshot& s) {
  Json value;  // null while the first attempt runs
  if (s.ready) {
    value = Json{{"ok", true}};
  } else if (s.failure) {
    value = Json::object();
    value["ok"] = false;
    value["error"] = *s.failure;
  }
  Json j = Json::object();
  j["running"] = s.running;
  j["attempt"] = std::to_string(s.attempt);
  j["value"] = value;
  return j;
}

}  // namespace

ApiResult handle_get_startup_state(ApiContext& ctx, const ApiArgs&) { return startup_json(ctx.startup.snapshot()); }

ApiResult handle_retry_startup(ApiContext& ctx, const ApiArgs&) { return startup_json(ctx.startup.retry()); }

ApiResult handle_get_job_status(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(job_id, args.string("job_id"));
  auto status = ctx.jobs.status(*job_id);
  if (!status) return api_fail(ApiErrorType::kNotFound, "no job with id " + *job_id);
  return to_json(*status);
}

// A page that reloads while its job runs finds it here by kind and key.
ApiResult handle_list_jobs(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(kind, args.optional_string("kind"));
  KELVARIN_READ(key, args.optional_string("key"));
  Json out = Json::array();
  for (const JobStatus& job : ctx.jobs.list_active(kind->value_or(""), key->value_or(""))) out.push_back(to_json(job));
  return out;
}

ApiResult handle_cancel_job(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(job_id, args.string("job_id"));
  if (!ctx.jobs.status(*job_id)) return api_fail(ApiErrorType::kNotFound, "job " + *job_id + " does not exist");
  return Json{{"cancelled", ctx.jobs.cancel(*job_id)}};
}

ApiResult handle_list_agents(ApiContext& ctx, const ApiArgs&) {
  auto agents = list_agents(*ctx.state->db);
  if (!agents) return api_fail(agents.error());
  return to_json(*agents);
}

// The installed models, or no models and why: a page says "model server unreachable" instead of
// offering names the server never gave.
ApiResult handle_list_ollama_models(ApiContext&, const ApiArgs&) {
  auto models = probe_ollama_models();
  Json out = Json::object();
  out["models"] = models ? Json(*models) : Json::array();
  out["error"] = models ? Json() : Json(models.error().to_string());
  return out;
}

// Every page says while it is shown and where its window lies, so that no desktop action lands on it.
ApiResult handle_report_page_presence(ApiContext&, const ApiArgs& args) {
  constexpr int64_t kFar = 1 << 20;
  KELVARIN_READ(page_id, args.string("page_id"));
  KELVARIN_READ(shown, args.boolean("shown"));
  KELVARIN_READ(left, args.integer("left", -kFar, kFar));
  KELVARIN_READ(top, args.integer("top", -kFar, kFar));
  KELVARIN_READ(width, args.integer("width", 0, kFar));
  KELVARIN_READ(height, args.integer("height", 0, kFar));
  record_page_presence(
      *page_id, *shown,
      PagePlace{static_cast<int>(*left), static_cast<int>(*top), static_cast<int>(*width), static_cast<int>(*height)});
  return Json{{"ok", true}};
}

}  // namespace kelvarin::server
