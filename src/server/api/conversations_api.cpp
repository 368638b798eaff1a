/*
 * Answers the reads of the conversations page and turns a sent message into a background job.
 * Conversations, messages and run events are streamed: the handler opens the rows and hands them
 * to a JsonArrayStream with the function that writes one row. Runs, artifacts and work items take
 * a limit and are answered whole. Sending has two halves: begin_chat_message makes the records
 * whose ids are answered at once, and finish_chat_message produces the reply inside the job.
 * UnstartedChatRun covers the gap between the two.
 */
#include "server/api/conversations_api.h"

#include <atomic>
#include <memory>
#include <vector>

#include "backend/parent_records.h"
#include "backend/artifacts.h"
#include "backend/chart_asset.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "platform/gpu_reading.h"
#include "backend/work_items.h"
#include "engine/system/chat_message.h"
#include "server/api/api_read.h"
#include "server/api/record_json.h"
#include "support/json_or_null.h"
#include "support/text.h"

namespace kelvarin::server {

namespace {

// Bounds the lists that are built whole in memory before they are answered; the streamed ones take
// no limit.
ApiRead<int64_t> limit_arg(const ApiArgs& args) { return args.integer("limit", 1, 1000); }

// Ends the run "failed" unless its job began: a job cancelled while it waits is dropped without
// running, and its run must not read "running" while this program lives.
struct UnstartedChatRun {
  UnstartedChatRun(DbHandle db, ChatMessageStart start) : db(std::move(db)), start(std::move(start)) {}
  ~UnstartedChatRun() {
    if (!began) end_unstarted_chat_run(db, start);
  }
  // A handle of its own, because the destructor may run long after the request that made this
  // object has been answered.
  DbHandle db;
  ChatMessageStart start;
  // Set where the job runs and read where the last reference is dropped, which may be different
  // threads. It also makes the struct uncopyable, so no copy can end the same run twice.
  std::atomic<bool> began{false};
};

}  // namespace

ApiStreamResult handle_list_conversations(ApiContext& ctx, const ApiArgs&) {
  auto rows = open_conversation_list(*ctx.state->db);
  // The last place where this handler can answer with an error: after this the rows belong to the
  // stream, which outlives the call.
  if (!rows) return api_fail(rows.error());
  return std::make_unique<JsonArrayStream<Conversation>>(std::move(*rows), write_conversation_json);
}

ApiResult handle_create_conversation(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(title, args.string("title"));
  // A blank title would be a row the list shows as nothing to pick.
  if (text::is_blank(*title)) return api_fail(ApiErrorType::kInvalidRequest, "Give the conversation a title.");
  auto id = create_conversation(*ctx.state->db, *title);
  if (!id) return api_fail(id.error());
  return Json{{"conversation_id", id_to_json(*id)}};
}

ApiResult handle_delete_conversation(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("conversation_id"));
  if (auto r = delete_conversation(*ctx.state->db, *id); !r) return api_fail(r.error());
  return Json{{"deleted", true}};
}

ApiStreamResult handle_load_conversation_messages(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("conversation_id"));
  // An unknown conversation is refused here, since its empty list would look like a conversation
  // without messages.
  if (auto known = require_record(*ctx.state->db, ParentKind::kConversation, *id); !known)
    return api_fail(known.error());
  auto rows = MessageCursor::open(*ctx.state->db, *id);
  if (!rows) return api_fail(rows.error());
  // Messages are read through a cursor type of their own, named as the second argument; the other
  // streams here use the template's default.
  return std::make_unique<JsonArrayStream<Message, MessageCursor>>(std::move(*rows), write_message_json);
}

ApiResult handle_list_execution_runs(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("conversation_id"));
  KELVARIN_READ(limit, limit_arg(args));
  // The page polls this list while a reply is awaited: a conversation deleted in another window
  // is told at once, not when the run ends.
  if (auto known = require_record(*ctx.state->db, ParentKind::kConversation, *id); !known)
    return api_fail(known.error());
  return api_rows(list_execution_runs(*ctx.state->db, *id, *limit));
}

ApiStreamResult handle_list_execution_events(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("run_id"));
  // The last event the page has: a poll reads only what came after it.
  KELVARIN_READ(after, args.optional_id("after"));
  if (auto known = require_record(*ctx.state->db, ParentKind::kExecutionRun, *id); !known)
    return api_fail(known.error());
  auto rows = open_execution_events(*ctx.state->db, *id, *after);
  if (!rows) return api_fail(rows.error());
  return std::make_unique<JsonArrayStream<ExecutionEvent>>(std::move(*rows), write_execution_event_json);
}

ApiResult handle_list_artifacts(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("conversation_id"));
  KELVARIN_READ(limit, limit_arg(args));
  return api_rows(list_artifacts(*ctx.state->db, *id, *limit));
}

ApiResult handle_list_work_items(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("conversation_id"));
  KELVARIN_READ(limit, limit_arg(args));
  return api_rows(list_work_items(*ctx.state->db, *id, *limit));
}

ApiResult handle_get_gpu_utilization(ApiContext&, const ApiArgs&) {
  const GpuReading reading = get_gpu_utilization();
  return Json{{"label", reading.label}, {"percent", reading.load}};
}

ApiResult handle_read_chart_asset(ApiContext&, const ApiArgs& args) {
  KELVARIN_READ(path, args.string("path"));
  return Json{{"document", read_chart_asset(*path)}};
}

// Answers as soon as the job is handed over; the reply comes later as the job's result. The order
// matters: arguments and references are checked first, since begin_chat_message makes records that
// a refused request must not leave behind.
ApiResult handle_send_chat_message(ApiContext& ctx, const ApiArgs& args) {
  ChatMessageRequest request;
  KELVARIN_READ(conversation_id, args.optional_id("conversation_id"));
  KELVARIN_READ(text, args.string("text"));
  KELVARIN_READ(generate_title, args.boolean("generate_title"));
  KELVARIN_READ(artifact_ids, args.id_list("artifact_ids"));
  KELVARIN_READ(work_item_id, args.optional_id("work_item_id"));
  KELVARIN_READ(attachments, args.record_list("attachments"));
  for (const ApiArgs& file : *attachments) {
    KELVARIN_READ(filename, file.string("filename"));
    KELVARIN_READ(file_path, file.string("file_path"));
    KELVARIN_READ(content_type, file.string("content_type"));
    request.attachments.push_back({*filename, *file_path, *content_type});
  }
  request.conversation_id = *conversation_id;
  request.text = *text;
  request.generate_title = *generate_title;
  request.artifact_ids = *artifact_ids;
  request.work_item_id = *work_item_id;
  // A reference the caller got wrong, refused before any job starts.
  for (const int64_t artifact : request.artifact_ids) {
    // The error is wrapped as an invalid request: the missing record is a bad argument, not the
    // thing the caller asked for, and the message names that argument.
    if (auto known = require_record(*ctx.state->db, ParentKind::kArtifact, artifact); !known)
      return api_fail(ApiErrorType::kInvalidRequest, "argument 'artifact_ids': " + known.error().to_string());
  }

  auto start = begin_chat_message(*ctx.state->db, request);
  if (!start) return api_fail(start.error());
  const ChatMessageStart started = *start;
  // The conversation id comes from `started`, since the request's own is optional. For
  // conversation 7 the key is "conversation:7", by which handle_list_jobs finds the job again.
  JobSpec spec{"send_chat_message", "conversation:" + std::to_string(started.conversation_id),
               Json{{"conversation_id", id_to_json(started.conversation_id)},
                    {"user_message_id", id_to_json(started.user_message_id)},
                    {"run_id", id_to_json(started.run_id)},
                    {"text", request.text}}};
  auto engine = ctx.state->engine;
  // Shared, so that every copy of the job's function refers to one guard, and the run is ended
  // only when the last reference goes without the job having begun. This handler holds one of them
  // until it returns.
  auto unstarted = std::make_shared<UnstartedChatRun>(engine->db, started);
  // The job can outlive the request, so its function captures copies and never ctx or args.
  const std::string job_id =
      ctx.jobs.start(std::move(spec), [engine, request, started, unstarted](JobControl& job) -> Result<Json> {
        // Must come first: from here the run is in the hands of finish_chat_message, and the guard
        // must leave it alone, whether the reply succeeds or fails.
        unstarted->began = true;
        auto outcome = finish_chat_message(
            *engine, request, started, [&job](std::string_view phase) { job.set_phase(std::string(phase)); }, job.stop);
        if (!outcome) return tl::unexpected(outcome.error());
        return Json{{"conversation_id", id_to_json(started.conversation_id)},
                    {"user_message_id", id_to_json(started.user_message_id)},
                    {"run_id", id_to_json(outcome->run_id)},
                    {"reply_message_id", id_to_json(outcome->reply_message_id)},
                    // The page puts it on its copy of the list instead of reading the list again.
                    {"title", json_or_null(outcome->title)}};
      });
  return Json{{"job_id", job_id},
              {"conversation_id", id_to_json(started.conversation_id)},
              {"user_message_id", id_to_json(started.user_message_id)}};
}

}  // namespace kelvarin::server
