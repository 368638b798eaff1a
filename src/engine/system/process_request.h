#pragma once
// The one entry of the engine: one request of one conversation through an orchestration run.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/engine_handle.h"
#include "engine/orchestrator/run_state.h"
#include "llm/model_client.h"
#include "records/rows.h"

namespace kelvarin {

//! Gathers the agents, the conversation's context and history, and
//! returns the run's reply with the id of the execution run this request recorded. Never fails:
//! failures are in the reply and the run row. `request` is passed to the run unchanged, marker
//! lines included. Whoever needs "the run this request made" takes `run_id`, never the newest run.
//! `run_id`: the row the caller wrote for this request beforehand (start_execution_run), which
//! the run then carries and closes.
RunOutcome process_request(const EngineHandle& engine, int64_t conversation_id, const std::string& request,
                           std::stop_token stop = {}, std::optional<int64_t> run_id = std::nullopt);

//! The conversation as model input: user messages with their attachments, every other role as
//! an assistant message. An image part carries its media type, not its bytes: no model request
//! sends an earlier image.
std::vector<llm::ChatMessage> build_history(const std::vector<Message>& messages);
//! The media type an image attachment is sent with.
std::string image_media_type(std::string_view content_type);

}  // namespace kelvarin
