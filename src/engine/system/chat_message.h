#pragma once
// One chat message from the composer to the engine and back: the conversation (created when none
// is open), the user message and its attachment rows, then, as a job, the conversation's title,
// the engine run and the stored reply.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_handle.h"
#include "support/error.h"

namespace kelvarin {

inline constexpr const char* kNewConversationTitle = "New Conversation";

//! A file the user attached, already written inside kelvarin_files by the upload.
struct ChatAttachmentFile {
  std::string filename;   //!< the name shown
  std::string file_path;  //!< where the upload wrote it
  std::string content_type;
};

//! What the composer sent.
struct ChatMessageRequest {
  std::optional<int64_t> conversation_id;  //!< none: a conversation is created
  std::string text;                        //!< as typed; the title is made from it
  bool generate_title = false;             //!< the conversation had no message yet
  std::vector<ChatAttachmentFile> attachments;
  std::vector<int64_t> artifact_ids;    //!< the artifacts selected as context
  std::optional<int64_t> work_item_id;  //!< the work item selected as context
};

struct ChatMessageStart {
  int64_t conversation_id = 0;
  int64_t user_message_id = 0;
  bool created_conversation = false;
  std::string request;  //!< the text with its context marker lines, as stored; what the engine runs
  int64_t run_id = 0;   //!< the request's run, "running" from the start: whatever stops it, it shows
};

//! The text with the marker lines of the selected artifacts and work item after it, read from their
//! rows now; one that has gone since it was selected is left out. A failed read fails.
Result<std::string> build_chat_message_context(const DbHandle& db, std::string_view text,
                                               const std::vector<int64_t>& artifact_ids,
                                               std::optional<int64_t> work_item_id);

//! Stores what must exist before the request runs: the conversation, the user message (the text
//! with its context, built first), one attachment row per file that is really there inside the
//! program's folders (its size read from the disk), and the request's run row, "running". A
//! failed read or insert fails.
Result<ChatMessageStart> begin_chat_message(const DbHandle& db, const ChatMessageRequest& request);

//! Ends the run of a request that never reached its engine part "failed": kInterruptedRunError
//! when the program is quitting, else kCancelledRunError. For a job dropped before it began.
void end_unstarted_chat_run(const DbHandle& db, const ChatMessageStart& start);

struct ChatMessageOutcome {
  std::optional<int64_t> run_id;
  std::optional<int64_t> reply_message_id;
  std::optional<std::string> title;  //!< the title stored, when one was made
};

//! The job's part: the title when the conversation is new or was empty, the engine run on the
//! start's run row, the reply. `phase` is told "title", "engine" and "reply" as each starts.
//! Fails with the storage error when a write failed, and when a stop came before the engine ran;
//! the run then reads "failed" with that error (end_unstarted_chat_run's for a stop).
Result<ChatMessageOutcome> finish_chat_message(const EngineHandle& engine, const ChatMessageRequest& request,
                                               const ChatMessageStart& start,
                                               const std::function<void(std::string_view)>& phase,
                                               std::stop_token stop);

//! A few words naming the conversation, from the title model's reply (`title_from_reply`); "New
//! Conversation" when the model fails, runs out of time, or gives no title.
std::string generate_conversation_title(const EngineHandle& engine, const std::string& text, std::stop_token stop = {});

}  // namespace kelvarin
