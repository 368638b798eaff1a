/*
 * Connects operation names to handlers and carries one call from raw body text to a finished
 * answer. answer_api() finds the route, checks the body against that route's cap, parses it,
 * fetches the database state if the route needs it, and then runs the handler. A refusal at any of
 * these steps ends the call with a status and an error body. dispatch_api() sits on top for
 * callers that want a single JSON value, and reads a streamed answer to its end first.
 */
#include "server/api_routes.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "server/api/agents_api.h"
#include "server/api/common_api.h"
#include "server/api/computer_api.h"
#include "server/api/conversations_api.h"
#include "server/api/files_api.h"
#include "server/api/planners_api.h"
#include "server/api/settings_api.h"
#include "server/api/supervisors_api.h"
#include "server/api/tools_api.h"
#include "server/api/workboard_api.h"
#include "server/api/workflows_api.h"

namespace kelvarin::server {

namespace {

// One line per operation, aligned, in the block of the page that calls it. Operations that
// several pages share sit in "common".
constexpr ApiRoute kRoutes[] = {
    // ---- common ---------------------------------------------------------------------------
    {"get_startup_state", Needs::kNothing, handle_get_startup_state},
    {"retry_startup", Needs::kNothing, handle_retry_startup},
    {"get_job_status", Needs::kDatabase, handle_get_job_status},
    {"list_jobs", Needs::kDatabase, handle_list_jobs},
    {"cancel_job", Needs::kDatabase, handle_cancel_job},
    {"upload_attachment", Needs::kDatabase, handle_upload_attachment, kUploadMaxBody},
    {"list_agents", Needs::kDatabase, handle_list_agents},
    {"list_ollama_models", Needs::kNothing, handle_list_ollama_models},
    {"report_page_presence", Needs::kNothing, handle_report_page_presence},
    // ---- end common -----------------------------------------------------------------------

    // ---- conversations --------------------------------------------------------------------
    {"list_conversations", Needs::kDatabase, handle_list_conversations},
    {"create_conversation", Needs::kDatabase, handle_create_conversation},
    {"delete_conversation", Needs::kDatabase, handle_delete_conversation},
    {"load_conversation_messages", Needs::kDatabase, handle_load_conversation_messages},
    {"list_execution_runs", Needs::kDatabase, handle_list_execution_runs},
    {"list_execution_events", Needs::kDatabase, handle_list_execution_events},
    {"list_artifacts", Needs::kDatabase, handle_list_artifacts},
    {"list_work_items", Needs::kDatabase, handle_list_work_items},
    {"get_gpu_utilization", Needs::kNothing, handle_get_gpu_utilization},
    {"read_chart_asset", Needs::kNothing, handle_read_chart_asset},
    {"send_chat_message", Needs::kDatabase, handle_send_chat_message},
    // ---- end conversations ----------------------------------------------------------------

    // ---- workboard ------------------------------------------------------------------------
    {"create_work_item", Needs::kDatabase, handle_create_work_item},
    {"set_work_item_status", Needs::kDatabase, handle_set_work_item_status},
    {"get_work_item", Needs::kDatabase, handle_get_work_item},
    {"run_work_item", Needs::kDatabase, handle_run_work_item},
    {"get_artifact", Needs::kDatabase, handle_get_artifact},
    {"open_artifact_file", Needs::kDatabase, handle_open_artifact_file},
    // ---- end workboard --------------------------------------------------------------------

    // ---- supervisors ----------------------------------------------------------------------
    {"list_supervisors", Needs::kDatabase, handle_list_supervisors},
    {"create_supervisor", Needs::kDatabase, handle_create_supervisor},
    {"update_supervisor", Needs::kDatabase, handle_update_supervisor},
    {"delete_supervisor", Needs::kDatabase, handle_delete_supervisor},
    {"list_supervisor_agents", Needs::kDatabase, handle_list_supervisor_agents},
    {"list_supervisor_tools", Needs::kDatabase, handle_list_supervisor_tools},
    {"add_supervisor_agent", Needs::kDatabase, handle_add_supervisor_agent},
    {"remove_supervisor_agent", Needs::kDatabase, handle_remove_supervisor_agent},
    // ---- end supervisors ------------------------------------------------------------------

    // ---- planners -------------------------------------------------------------------------
    {"list_planners", Needs::kDatabase, handle_list_planners},
    {"create_planner", Needs::kDatabase, handle_create_planner},
    {"update_planner", Needs::kDatabase, handle_update_planner},
    {"delete_planner", Needs::kDatabase, handle_delete_planner},
    // ---- end planners ---------------------------------------------------------------------

    // ---- agents ---------------------------------------------------------------------------
    {"create_agent", Needs::kDatabase, handle_create_agent},
    {"update_agent", Needs::kDatabase, handle_update_agent},
    {"add_agent_tool", Needs::kDatabase, handle_add_agent_tool},
    {"remove_agent_tool", Needs::kDatabase, handle_remove_agent_tool},
    {"publish_agent_snapshot", Needs::kDatabase, handle_publish_agent_snapshot},
    {"preflight_check_agent", Needs::kNothing, handle_preflight_check_agent},
    {"get_agent_updated_at", Needs::kDatabase, handle_get_agent_updated_at},
    // versions of agents and tools (the tools workshop uses them too)
    {"list_versions", Needs::kDatabase, handle_list_versions},
    {"get_version_content", Needs::kDatabase, handle_get_version_content},
    {"restore_version", Needs::kDatabase, handle_restore_version},
    // ---- end agents -----------------------------------------------------------------------

    // ---- tools ----------------------------------------------------------------------------
    {"list_tools", Needs::kDatabase, handle_list_tools},
    {"create_tool", Needs::kDatabase, handle_create_tool},
    {"update_tool", Needs::kDatabase, handle_update_tool},
    {"publish_tool_snapshot", Needs::kDatabase, handle_publish_tool_snapshot},
    {"list_tool_test_cases", Needs::kDatabase, handle_list_tool_test_cases},
    {"create_tool_test_case", Needs::kDatabase, handle_create_tool_test_case},
    {"update_tool_test_case", Needs::kDatabase, handle_update_tool_test_case},
    {"delete_tool_test_case", Needs::kDatabase, handle_delete_tool_test_case},
    {"run_tool_test", Needs::kDatabase, handle_run_tool_test},
    // ---- end tools ------------------------------------------------------------------------

    // ---- workflows ------------------------------------------------------------------------
    {"list_workflows", Needs::kDatabase, handle_list_workflows},
    {"create_workflow", Needs::kDatabase, handle_create_workflow},
    {"update_workflow", Needs::kDatabase, handle_update_workflow},
    {"delete_workflow", Needs::kDatabase, handle_delete_workflow},
    {"list_workflow_steps", Needs::kDatabase, handle_list_workflow_steps},
    {"add_workflow_step", Needs::kDatabase, handle_add_workflow_step},
    {"update_workflow_step", Needs::kDatabase, handle_update_workflow_step},
    {"delete_workflow_step", Needs::kDatabase, handle_delete_workflow_step},
    {"list_workflow_runs", Needs::kDatabase, handle_list_workflow_runs},
    {"list_workflow_step_runs", Needs::kDatabase, handle_list_workflow_step_runs},
    {"list_workflow_execution_runs", Needs::kDatabase, handle_list_workflow_execution_runs},
    {"run_workflow", Needs::kDatabase, handle_run_workflow},
    // ---- end workflows --------------------------------------------------------------------

    // ---- computer -------------------------------------------------------------------------
    {"load_computer_supervision", Needs::kDatabase, handle_load_computer_supervision},
    {"list_desktop_tool_owners", Needs::kDatabase, handle_list_desktop_tool_owners},
    {"start_observation_session", Needs::kDatabase, handle_start_observation_session},
    {"start_approval_session", Needs::kDatabase, handle_start_approval_session},
    {"start_trusted_session", Needs::kDatabase, handle_start_trusted_session},
    {"end_computer_session", Needs::kDatabase, handle_end_computer_session},
    {"pause_computer_session", Needs::kDatabase, handle_pause_computer_session},
    {"emergency_stop_computer_session", Needs::kDatabase, handle_emergency_stop_computer_session},
    {"approve_computer_action", Needs::kDatabase, handle_approve_computer_action},
    {"reject_computer_action", Needs::kDatabase, handle_reject_computer_action},
    // ---- end computer ---------------------------------------------------------------------

    // ---- settings -------------------------------------------------------------------------
    {"get_all_settings", Needs::kDatabase, handle_get_all_settings},
    {"save_setting", Needs::kDatabase, handle_save_setting},
    {"check_runtime_health", Needs::kDatabase, handle_check_runtime_health},
    // ---- end settings ---------------------------------------------------------------------
};

}  // namespace

// The span views a constant table with static storage, so it and pointers to its entries stay
// valid for the whole run.
std::span<const ApiRoute> api_routes() { return kRoutes; }

// The match is exact and case-sensitive: "run_workflow" is found, "Run_Workflow" is not. The scan
// stops at the first match, so a second entry with the same name would never be reached. Callers
// must handle nullptr, which answer_api() turns into a 404.
const ApiRoute* find_api_route(std::string_view operation) {
  for (const ApiRoute& route : kRoutes) {
    if (route.operation == operation) return &route;
  }
  return nullptr;
}

// Gives the largest cap in the table: caps of 1000 and 5000 bytes would give 5000. A body above it
// is too large for every route, while one below it may still be refused by answer_api() under the
// cap of its own route.
size_t api_max_body() {
  size_t most = 0;
  for (const ApiRoute& route : kRoutes) most = std::max(most, route.max_body);
  return most;
}

// Refusals and exceptions come back as an ordinary ApiAnswer. A null stream means that body holds
// the whole answer; a set stream means the content has yet to be read from it and body is empty.
// The try block covers opening a stream but not reading it, which happens after this function has
// returned.
ApiAnswer answer_api(ApiContext& ctx, std::string_view operation, std::string_view body) {
  // Status and body are built from the same failure, so they cannot disagree.
  auto failure = [](const ApiFailure& f) { return ApiAnswer{http_status(f.type), error_body(f), nullptr}; };
  // note: handlers should never throw; this guard is the one place that catches
  try {
    // The lookup comes first because the size cap, the database need and the handler all come from
    // the route. An unknown operation is thus a 404 whatever its body holds.
    const ApiRoute* route = find_api_route(operation);
    if (!route) return failure({ApiErrorType::kNotFound, "unknown operation '" + std::string(operation) + "'"});
    // Checked before parsing, so an oversized body costs no parsing work. A body of exactly
    // max_body bytes is accepted.
    if (body.size() > route->max_body) {
      return failure({ApiErrorType::kPayloadTooLarge,
                      fmt::format("the body of '{}' may hold at most {} bytes", operation, route->max_body)});
    }

    // An empty body counts as {}, so operations without arguments can be called with none. The
    // final false makes parse() return a discarded value on bad syntax instead of throwing; a
    // throw would end in the catch below as a 500 rather than a 400. args must stay alive until
    // the handler returns, because ApiArgs only refers to it.
    Json args = body.empty() ? Json::object() : Json::parse(body, nullptr, false);
    // Valid JSON that is not an object, such as [] or 5, is refused as well, since the readers
    // look arguments up by name.
    if (args.is_discarded() || !args.is_object()) {
      return failure({ApiErrorType::kInvalidRequest, "the body must be a JSON object of named arguments"});
    }
    // Each call gets a context of its own, so setting the state never writes to the ctx the caller
    // passed in. For routes that do not need the database, state stays null and their handlers
    // must not use it.
    ApiContext call_ctx{ctx.startup, ctx.jobs, nullptr};
    if (route->needs == Needs::kDatabase) {
      // The shared pointer keeps the state alive while the handler runs. A handler that starts a
      // job has to copy the pointer into it, as handle_run_workflow() does, because call_ctx ends
      // with this call.
      call_ctx.state = ctx.startup.state();
      // Operations marked kNothing, among them get_startup_state and retry_startup, skip this test
      // and so still answer while the database is not ready. A malformed body has already got its
      // 400 by now, even during start-up.
      if (!call_ctx.state) return failure({ApiErrorType::kNotReady, "the database has not finished starting"});
    }
    // A handler is used in one of two forms; when stream is set, answer is not called.
    if (route->handler.stream) {
      // A failure to open the stream can still choose its own status, since nothing has been sent
      // yet. The stream outlives args and call_ctx, so it must own what it needs and keep no
      // reference to either.
      ApiStreamResult stream = route->handler.stream(call_ctx, ApiArgs(args));
      if (!stream) return failure(stream.error());
      return {200, Json(), std::move(*stream)};
    }
    // The ApiArgs temporary and the JSON behind it end with this call, so a handler that starts a
    // job must copy its values out first.
    ApiResult result = route->handler.answer(call_ctx, ApiArgs(args));
    if (!result) return failure(result.error());
    return {200, std::move(*result), nullptr};
  } catch (const std::exception& e) {
    // kInternal keeps a thrown exception apart from a failure the handler returned, which arrives
    // with a type of its own.
    return failure({ApiErrorType::kInternal, std::string("internal error: ") + e.what()});
  } catch (...) {
    // Catches thrown values not derived from std::exception, which offer no text to add to the
    // message.
    return failure({ApiErrorType::kInternal, "internal error"});
  }
}

// Gives every operation the same shape, a status and one JSON value. A streamed answer is
// collected in memory as a whole before it is parsed, so its full size is held here.
std::pair<int, Json> dispatch_api(ApiContext& ctx, std::string_view operation, std::string_view body) {
  ApiAnswer answer = answer_api(ctx, operation, body);
  if (!answer.stream) return {answer.status, std::move(answer.body)};
  std::string text;
  for (;;) {
    // text is not cleared between rounds and is parsed only after the loop, so fill() has to
    // append to what is already there.
    auto more = answer.stream->fill(text, 1 << 16);
    // A failure part way drops the text gathered so far, so the caller gets an error body instead
    // of a cut-off answer.
    if (!more) return {500, error_body(ApiFailure::from(more.error()))};
    // False marks the end of the stream; anything the last call added is still in text and gets
    // parsed.
    if (!*more) break;
  }
  // The collected pieces must form one complete JSON value. This parse() throws on bad syntax,
  // unlike the one in answer_api(), and runs outside that function's try block.
  return {answer.status, Json::parse(text)};
}

}  // namespace kelvarin::server
