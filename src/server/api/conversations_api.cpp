#include "server/api/conversations_api.h"

#include <mutex>
#include <vector>

#include "backend/artifacts.h"
#include "backend/chart_asset.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/system_actions.h"
#include "backend/work_items.h"
#include "engine/system/chat_message.h"
#include "records/context_refs.h"

namespace kelvarin::server {

namespace {

// ---- record writers (ids as decimal text, NULL as null) -------------------------------------

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_id(const std::optional<int64_t>& v) { return v ? id_to_json(*v) : Json(nullptr); }

Json conversation_json(const Conversation& c) {
  return Json{{"id", id_to_json(c.id)}, {"title", c.title}, {"created_at", c.created_at}};
}

Json attachment_json(const Attachment& a) {
  return Json{{"id", id_to_json(a.id)}, {"message_id", id_to_json(a.message_id)}, {"filename", a.filename},
              {"content_type", a.content_type}, {"size", a.size}};
}

Json message_json(const Message& m) {
  Json attachments = Json::array();
  for (const Attachment& a : m.attachments) attachments.push_back(attachment_json(a));
  return Json{{"id", id_to_json(m.id)},   {"conversation_id", id_to_json(m.conversation_id)},
              {"role", m.role},           {"content", m.content},
              {"created_at", m.created_at}, {"hide_evidence", m.hide_evidence},
              {"attachments", std::move(attachments)}};
}

Json run_json(const ExecutionRun& r) {
  return Json{{"id", id_to_json(r.id)},           {"conversation_id", opt_id(r.conversation_id)},
              {"user_query", r.user_query},       {"status", r.status},
              {"final_response", opt(r.final_response)}, {"error_message", opt(r.error_message)},
              {"started_at", r.started_at},       {"finished_at", opt(r.finished_at)}};
}

Json event_json(const ExecutionEvent& e) {
  return Json{{"id", id_to_json(e.id)}, {"run_id", id_to_json(e.run_id)}, {"sequence", e.sequence},
              {"event_type", e.event_type}, {"status", e.status}, {"domain", opt(e.domain)},
              {"step_text", opt(e.step_text)}, {"tool_name", opt(e.tool_name)}, {"model", opt(e.model)},
              {"message", opt(e.message)}, {"details", opt(e.details)}, {"created_at", e.created_at}};
}

Json artifact_json(const Artifact& a) {
  return Json{{"id", id_to_json(a.id)}, {"conversation_id", id_to_json(a.conversation_id)},
              {"execution_run_id", opt_id(a.execution_run_id)}, {"domain", opt(a.domain)},
              {"step_text", opt(a.step_text)}, {"kind", a.kind}, {"label", a.label}, {"content", opt(a.content)},
              {"content_type", opt(a.content_type)}, {"metadata_json", opt(a.metadata_json)},
              {"created_at", a.created_at}};
}

Json work_item_json(const WorkItem& w) {
  return Json{{"id", id_to_json(w.id)}, {"conversation_id", id_to_json(w.conversation_id)}, {"title", w.title},
              {"brief", opt(w.brief)}, {"status", w.status}, {"surface_kind", w.surface_kind},
              {"assigned_domain", opt(w.assigned_domain)}, {"prompt", w.prompt},
              {"source_artifact_ids_json", opt(w.source_artifact_ids_json)}, {"metadata_json", opt(w.metadata_json)},
              {"created_at", w.created_at}, {"updated_at", w.updated_at}};
}

template <typename T, typename F>
ApiResult list_json(const Result<std::vector<T>>& rows, F write) {
  if (!rows) return api_fail(rows.error());
  Json out = Json::array();
  for (const T& row : *rows) out.push_back(write(row));
  return out;
}

tl::expected<int64_t, ApiFailure> limit_arg(const ApiArgs& args) {
  const auto it = args.json().find("limit");
  if (it == args.json().end() || !it->is_number_integer())
    return api_fail(ApiErrorType::kInvalidRequest, "argument 'limit' must be an integer");
  return it->get<int64_t>();
}

// ---- sends in flight, so that a page shown again finds them -----------------------------------

struct ChatSendRecord {
  std::string job_id;
  int64_t conversation_id;
  int64_t user_message_id;
  std::string text;
};

std::mutex g_sends_mutex;
std::vector<ChatSendRecord> g_sends;

void forget_send(const std::string& job_id) {
  std::lock_guard lock(g_sends_mutex);
  std::erase_if(g_sends, [&](const ChatSendRecord& s) { return s.job_id == job_id; });
}

}  // namespace

ApiResult handle_list_conversations(ApiContext& ctx, const ApiArgs&) {
  return list_json(list_conversations(*ctx.state->db), conversation_json);
}

ApiResult handle_create_conversation(ApiContext& ctx, const ApiArgs& args) {
  auto title = args.string("title");
  if (!title) return tl::unexpected(title.error());
  auto id = create_conversation(*ctx.state->db, *title);
  if (!id) return api_fail(id.error());
  return Json{{"conversation_id", id_to_json(*id)}};
}

ApiResult handle_delete_conversation(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("conversation_id");
  if (!id) return tl::unexpected(id.error());
  if (auto r = delete_conversation(*ctx.state->db, *id); !r) return api_fail(r.error());
  return Json{{"deleted", true}};
}

ApiResult handle_load_conversation_messages(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("conversation_id");
  if (!id) return tl::unexpected(id.error());
  return list_json(load_conversation_messages(*ctx.state->db, *id), message_json);
}

ApiResult handle_list_execution_runs(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("conversation_id");
  if (!id) return tl::unexpected(id.error());
  auto limit = limit_arg(args);
  if (!limit) return tl::unexpected(limit.error());
  return list_json(list_execution_runs(*ctx.state->db, *id, *limit), run_json);
}

ApiResult handle_list_execution_events(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("run_id");
  if (!id) return tl::unexpected(id.error());
  return list_json(list_execution_events(*ctx.state->db, *id), event_json);
}

ApiResult handle_list_artifacts(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("conversation_id");
  if (!id) return tl::unexpected(id.error());
  auto limit = limit_arg(args);
  if (!limit) return tl::unexpected(limit.error());
  return list_json(list_artifacts(*ctx.state->db, *id, *limit), artifact_json);
}

ApiResult handle_list_work_items(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("conversation_id");
  if (!id) return tl::unexpected(id.error());
  auto limit = limit_arg(args);
  if (!limit) return tl::unexpected(limit.error());
  return list_json(list_work_items(*ctx.state->db, *id, *limit), work_item_json);
}

ApiResult handle_get_gpu_utilization(ApiContext&, const ApiArgs&) {
  const GpuReading reading = get_gpu_utilization();
  return Json{{"label", reading.label}, {"percent", reading.load}};
}

ApiResult handle_read_chart_asset(ApiContext&, const ApiArgs& args) {
  auto path = args.string("path");
  if (!path) return tl::unexpected(path.error());
  return Json{{"document", read_chart_asset(*path)}};
}

ApiResult handle_send_chat_message(ApiContext& ctx, const ApiArgs& args) {
  auto conversation_id = args.optional_id("conversation_id");
  if (!conversation_id) return tl::unexpected(conversation_id.error());
  auto text = args.string("text");
  if (!text) return tl::unexpected(text.error());
  auto generate_title = args.boolean("generate_title");
  if (!generate_title) return tl::unexpected(generate_title.error());
  auto work_item_id = args.optional_id("work_item_id");
  if (!work_item_id) return tl::unexpected(work_item_id.error());
  const DbHandle& db = *ctx.state->db;

  // Selected artifacts and work item travel as marker lines after the text; one that has gone
  // since it was selected is left out.
  std::vector<Artifact> artifacts;
  const auto ids = args.json().find("artifact_ids");
  if (ids != args.json().end() && !ids->is_null()) {
    if (!ids->is_array()) return api_fail(ApiErrorType::kInvalidRequest, "argument 'artifact_ids' must be a list of ids");
    for (const Json& v : *ids) {
      auto id = v.is_string() ? id_from_text(v.get_ref<const std::string&>()) : std::nullopt;
      if (!id) return api_fail(ApiErrorType::kInvalidRequest, "argument 'artifact_ids' must be a list of ids");
      auto artifact = get_artifact(db, *id);
      if (!artifact) return api_fail(artifact.error());
      if (*artifact) artifacts.push_back(std::move(**artifact));
    }
  }
  std::optional<WorkItem> work_item;
  if (*work_item_id) {
    auto item = get_work_item(db, **work_item_id);
    if (!item) return api_fail(item.error());
    work_item = std::move(*item);  // nullopt when it has gone
  }

  ChatMessageRequest request;
  request.conversation_id = *conversation_id;
  request.text = *text;
  request.request = build_work_item_context(*text, artifacts, work_item ? &*work_item : nullptr);
  request.generate_title = *generate_title;

  auto start = begin_chat_message(db, request);
  if (!start) return api_fail(start.error());
  auto engine = ctx.state->engine;
  const ChatMessageStart started = *start;
  const std::string job_id = ctx.jobs.start("send_chat_message", [engine, request, started](std::stop_token stop) -> Result<Json> {
    auto outcome = finish_chat_message(*engine, request, started, [](std::string_view) {}, [](int64_t) {}, stop);
    Json result{{"conversation_id", id_to_json(started.conversation_id)},
                {"user_message_id", id_to_json(started.user_message_id)},
                {"run_id", opt_id(outcome.run_id)},
                {"reply_message_id", opt_id(outcome.reply_message_id)}};
    return result;
  });
  {
    std::lock_guard lock(g_sends_mutex);
    g_sends.push_back({job_id, started.conversation_id, started.user_message_id, *text});
  }
  return Json{{"job_id", job_id},
              {"conversation_id", id_to_json(started.conversation_id)},
              {"user_message_id", id_to_json(started.user_message_id)}};
}

ApiResult handle_list_chat_sends(ApiContext& ctx, const ApiArgs&) {
  std::vector<ChatSendRecord> sends;
  {
    std::lock_guard lock(g_sends_mutex);
    sends = g_sends;
  }
  Json out = Json::array();
  for (const ChatSendRecord& s : sends) {
    auto status = ctx.jobs.status(s.job_id);
    if (!status || status->state == JobState::kCompleted || status->state == JobState::kFailed ||
        status->state == JobState::kCancelled) {
      forget_send(s.job_id);
      continue;
    }
    out.push_back(Json{{"job_id", s.job_id}, {"conversation_id", id_to_json(s.conversation_id)},
                       {"user_message_id", id_to_json(s.user_message_id)}, {"text", s.text}});
  }
  return out;
}

}  // namespace kelvarin::server
