#include "server/api_routes.h"

#include <exception>

#include "backend/settings.h"
#include "server/api/conversations_api.h"

namespace kelvarin::server {

namespace {

// ---- start-up ----------------------------------------------------------------------------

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

ApiResult handle_get_startup_state(ApiContext& ctx, const ApiArgs&) {
  return startup_json(ctx.startup.snapshot());
}

ApiResult handle_retry_startup(ApiContext& ctx, const ApiArgs&) {
  return startup_json(ctx.startup.retry());
}

// ---- jobs --------------------------------------------------------------------------------

ApiResult handle_get_job_status(ApiContext& ctx, const ApiArgs& args) {
  auto job_id = args.string("job_id");
  if (!job_id) return tl::unexpected(job_id.error());
  auto status = ctx.jobs.status(*job_id);
  if (!status) return api_fail(ApiErrorType::kNotFound, "no job with id " + *job_id);
  return to_json(*status);
}

ApiResult handle_cancel_job(ApiContext& ctx, const ApiArgs& args) {
  auto job_id = args.string("job_id");
  if (!job_id) return tl::unexpected(job_id.error());
  return Json{{"cancelled", ctx.jobs.cancel(*job_id)}};
}

// ---- settings ----------------------------------------------------------------------------

ApiResult handle_get_all_settings(ApiContext& ctx, const ApiArgs&) {
  Json out = Json::object();
  for (const auto& [key, value] : get_all_settings(*ctx.state->db)) out[key] = value;
  return out;
}

// One line per operation; keep them aligned and grouped by page.
constexpr ApiRoute kRoutes[] = {
    {"get_startup_state", Needs::kNothing,  handle_get_startup_state},
    {"retry_startup",     Needs::kNothing,  handle_retry_startup},
    {"get_job_status",    Needs::kDatabase, handle_get_job_status},
    {"cancel_job",        Needs::kDatabase, handle_cancel_job},
    {"get_all_settings",  Needs::kDatabase, handle_get_all_settings},

    // ---- conversations ----
    {"list_conversations",         Needs::kDatabase, handle_list_conversations},
    {"create_conversation",        Needs::kDatabase, handle_create_conversation},
    {"delete_conversation",        Needs::kDatabase, handle_delete_conversation},
    {"load_conversation_messages", Needs::kDatabase, handle_load_conversation_messages},
    {"list_execution_runs",        Needs::kDatabase, handle_list_execution_runs},
    {"list_execution_events",      Needs::kDatabase, handle_list_execution_events},
    {"list_artifacts",             Needs::kDatabase, handle_list_artifacts},
    {"list_work_items",            Needs::kDatabase, handle_list_work_items},
    {"get_gpu_utilization",        Needs::kNothing,  handle_get_gpu_utilization},
    {"read_chart_asset",           Needs::kNothing,  handle_read_chart_asset},
    {"send_chat_message",          Needs::kDatabase, handle_send_chat_message},
    {"list_chat_sends",            Needs::kDatabase, handle_list_chat_sends},
    // ---- end conversations ----
};

}  // namespace

std::span<const ApiRoute> api_routes() { return kRoutes; }

const ApiRoute* find_api_route(std::string_view operation) {
  for (const ApiRoute& route : kRoutes) {
    if (route.operation == operation) return &route;
  }
  return nullptr;
}

std::pair<int, Json> dispatch_api(ApiContext& ctx, std::string_view operation, std::string_view body) {
  auto failure = [](const ApiFailure& f) { return std::pair<int, Json>(http_status(f.type), error_body(f)); };
  // note: handlers should never throw; this guard is the one place that catches
  try {
    const ApiRoute* route = find_api_route(operation);
    if (!route) return failure({ApiErrorType::kNotFound, "unknown operation '" + std::string(operation) + "'"});

    Json args = body.empty() ? Json::object() : Json::parse(body, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      return failure({ApiErrorType::kInvalidRequest, "the body must be a JSON object of named arguments"});
    }
    ApiContext call_ctx{ctx.startup, ctx.jobs, nullptr};
    if (route->needs == Needs::kDatabase) {
      call_ctx.state = ctx.startup.state();
      if (!call_ctx.state) return failure({ApiErrorType::kNotReady, "the database has not finished starting"});
    }
    ApiResult result = route->handler(call_ctx, ApiArgs(args));
    if (!result) return failure(result.error());
    return {200, std::move(*result)};
  } catch (const std::exception& e) {
    return failure({ApiErrorType::kInternal, std::string("internal error: ") + e.what()});
  } catch (...) {
    return failure({ApiErrorType::kInternal, "internal error"});
  }
}

}  // namespace kelvarin::server
