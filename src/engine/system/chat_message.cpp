#include "engine/system/chat_message.h"

#include <chrono>
#include <filesystem>

#include "backend/artifacts.h"
#include "backend/attachment_files.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/interrupted_runs.h"
#include "backend/models.h"
#include "backend/settings.h"
#include "backend/work_items.h"
#include "engine/system/conversation_title.h"
#include "engine/system/process_request.h"
#include "records/context_refs.h"
#include "support/quitting.h"
#include "support/text.h"
#include "support/log_failure.h"

namespace kelvarin {

namespace {

constexpr const char* kTitleInstruction =
    "Summarize this user request in exactly 3-5 words for a conversation title. Output ONLY the title, no quotes or "
    "punctuation.";

}  // namespace

Result<std::string> build_chat_message_context(const DbHandle& db, std::string_view text,
                                               const std::vector<int64_t>& artifact_ids,
                                               std::optional<int64_t> work_item_id) {
  std::vector<Artifact> artifacts;
  for (int64_t id : artifact_ids) {
    auto artifact = get_artifact(db, id);
    if (!artifact) return fail(artifact.error());
    if (*artifact) artifacts.push_back(std::move(**artifact));
  }
  std::optional<WorkItem> work_item;
  if (work_item_id) {
    auto item = get_work_item(db, *work_item_id);
    if (!item) return fail(item.error());
    work_item = std::move(*item);
  }
  return build_work_item_context(text, artifacts, work_item ? &*work_item : nullptr);
}

Result<ChatMessageStart> begin_chat_message(const DbHandle& db, const ChatMessageRequest& request) {
  ChatMessageStart start;
  // Before any write: a selection that cannot be read leaves no conversation or message behind.
  auto context = build_chat_message_context(db, request.text, request.artifact_ids, request.work_item_id);
  if (!context) return tl::unexpected(context.error());
  start.request = std::move(*context);
  if (request.conversation_id) {
    start.conversation_id = *request.conversation_id;
  } else {
    auto created = create_conversation(db, kNewConversationTitle);
    if (!created) return tl::unexpected(created.error());
    start.conversation_id = *created;
    start.created_conversation = true;
  }
  auto message = save_message(db, start.conversation_id, "user", start.request, false);
  if (!message) return tl::unexpected(message.error());
  start.user_message_id = *message;
  for (const ChatAttachmentFile& file : request.attachments) {
    // A row names only a file that was written, inside the program's folders.
    if (!is_own_file(file.file_path)) continue;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file.file_path, ec);
    if (ec) continue;
    // The request would run without the file the user sent with it.
    if (auto saved = save_attachment(db, start.user_message_id, file.filename, file.file_path, file.content_type,
                                     static_cast<int64_t>(size));
        !saved)
      return tl::unexpected(saved.error().with_context("the attachment '" + file.filename + "' could not be stored"));
  }
  // Before the title and the engine: a stop at any point from here on leaves a failed run to see.
  auto run = start_execution_run(db, start.conversation_id, start.request);
  if (!run) return tl::unexpected(run.error().with_context("the run could not be stored"));
  start.run_id = *run;
  return start;
}

void end_unstarted_chat_run(const DbHandle& db, const ChatMessageStart& start) {
  log::if_failed("the unstarted run could not be marked failed",
                 finish_execution_run(db, start.run_id, "failed", std::nullopt,
                                      program_quitting() ? kInterruptedRunError : kCancelledRunError));
}

std::string generate_conversation_title(const EngineHandle& engine, const std::string& text, std::stop_token stop) {
  const std::string model = resolve_model(engine.db, "title_generator_model", std::nullopt, kDefaultChatModel);
  const int64_t timeout_ms = get_setting_i64(engine.db, "model_timeout_ms", 90000);
  // The client reads zero as "no limit"; a limit of zero or less leaves no time at all.
  if (timeout_ms <= 0) return kNewConversationTitle;
  auto reply = engine.model_client.prompt(llm::Agent{model, kTitleInstruction}, text,
                                          std::chrono::milliseconds(timeout_ms), stop);
  if (!reply) return kNewConversationTitle;
  return title_from_reply(*reply).value_or(kNewConversationTitle);
}

Result<ChatMessageOutcome> finish_chat_message(const EngineHandle& engine, const ChatMessageRequest& request,
                                               const ChatMessageStart& start,
                                               const std::function<void(std::string_view)>& phase,
                                               std::stop_token stop) {
  // The title's model choice and the request's share one answer of the model list.
  const ModelListScope one_model_list;
  ChatMessageOutcome outcome;
  outcome.run_id = start.run_id;
  if (request.generate_title || start.created_conversation) {
    phase("title");
    const std::string title = generate_conversation_title(engine, request.text, stop);
    if (auto renamed = rename_conversation(engine.db, start.conversation_id, title); !renamed) {
      Error error = renamed.error().with_context("the conversation's title could not be stored");
      log::if_failed("the run could not be marked failed",
                     finish_execution_run(engine.db, start.run_id, "failed", std::nullopt, error.to_string()));
      return tl::unexpected(std::move(error));
    }
    outcome.title = title;
  }
  if (stop.stop_requested()) {
    end_unstarted_chat_run(engine.db, start);
    return fail(program_quitting() ? kInterruptedRunError : kCancelledRunError);
  }
  phase("engine");
  RunOutcome run = process_request(engine, start.conversation_id, start.request, stop, start.run_id);
  outcome.run_id = run.run_id;
  phase("reply");
  auto saved = save_message(engine.db, start.conversation_id, "assistant", run.reply, false);
  if (!saved) {
    Error error = saved.error().with_context("the reply could not be stored");
    // The run must not read "completed" for an answer the conversation does not have.
    if (run.run_id)
      log::if_failed("the run could not be marked failed",
                     finish_execution_run(engine.db, *run.run_id, "failed", std::nullopt, error.to_string()));
    return tl::unexpected(run.storage_error.value_or(std::move(error)));
  }
  outcome.reply_message_id = *saved;
  if (run.storage_error) return tl::unexpected(*run.storage_error);
  // Cancelled on the way: the job ends as its run did, not as a finished send.
  if (stop.stop_requested() && run.run_id) {
    auto row = get_execution_run(engine.db, *run.run_id);
    if (row && *row && (*row)->status != "completed")
      return fail((*row)->error_message.value_or("The run was cancelled."));
  }
  return outcome;
}

}  // namespace kelvarin
