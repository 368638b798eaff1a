#include "server/api_routes.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "server/api/common_api.h"
#include "server/api/files_api.h"
#include "server/api/settings_api.h"
#include "server/api/workflows_api.h"

namespace kelvarin::server {

namespace {

// One line per operation, aligned, in the block of the page that calls it. Operations that
// several pages share sit in "common".
constexpr ApiRoute kRoutes[] = {
    // ---- common ---------------------------------------------------------------------------
    {"get_startup_state",  Needs::kNothing,  handle_get_startup_state},
    {"retry_startup",      Needs::kNothing,  handle_retry_startup},
    {"get_job_status",     Needs::kDatabase, handle_get_job_status},
    {"list_jobs",          Needs::kDatabase, handle_list_jobs},
    {"cancel_job",         Needs::kDatabase, handle_cancel_job},
    {"upload_attachment",  Needs::kDatabase, handle_upload_attachment, kUploadMaxBody},
    // ---- end common -----------------------------------------------------------------------

    // ---- conversations --------------------------------------------------------------------
    // ---- end conversations ----------------------------------------------------------------

    // ---- workboard ------------------------------------------------------------------------
    // ---- end workboard --------------------------------------------------------------------

    // ---- supervisors ----------------------------------------------------------------------
    // ---- end supervisors ------------------------------------------------------------------

    // ---- planners -------------------------------------------------------------------------
    // ---- end planners ---------------------------------------------------------------------

    // ---- agents ---------------------------------------------------------------------------
    // ---- end agents -----------------------------------------------------------------------

    // ---- tools ----------------------------------------------------------------------------
    // ---- end tools ------------------------------------------------------------------------

    // ---- workflows ------------------------------------------------------------------------
    {"run_workflow",       Needs::kDatabase, handle_run_workflow},
    // ---- end workflows --------------------------------------------------------------------

    // ---- computer -------------------------------------------------------------------------
    // ---- end computer ---------------------------------------------------------------------

    // ---- settings -------------------------------------------------------------------------
    {"get_all_settings",   Needs::kDatabase, handle_get_all_settings},
    // ---- end settings ---------------------------------------------------------------------
};

}  // namespace

std::span<const ApiRoute> api_routes() { return kRoutes; }

const ApiRoute* find_api_route(std::string_view operation) {
  for (const ApiRoute& route : kRoutes) {
    if (route.operation == operation) return &route;
  }
  return nullptr;
}

size_t api_max_body() {
  size_t most = 0;
  for (const ApiRoute& route : kRoutes) most = std::max(most, route.max_body);
  return most;
}

std::pair<int, Json> dispatch_api(ApiContext& ctx, std::string_view operation, std::string_view body) {
  auto failure = [](const ApiFailure& f) { return std::pair<int, Json>(http_status(f.type), error_body(f)); };
  // note: handlers should never throw; this guard is the one place that catches
  try {
    const ApiRoute* route = find_api_route(operation);
    if (!route) return failure({ApiErrorType::kNotFound, "unknown operation '" + std::string(operation) + "'"});
    if (body.size() > route->max_body) {
      return failure({ApiErrorType::kPayloadTooLarge,
                      fmt::format("the body of '{}' may hold at most {} bytes", operation, route->max_body)});
    }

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
