#include "engine/system/process_request.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "backend/agents.h"
#include "backend/conversations.h"
#include "backend/models.h"
#include "engine/orchestrator/role_agents.h"
#include "engine/orchestrator/context_markers.h"
#include "engine/orchestrator/orchestrator.h"
#include "platform/outside_file.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

std::string image_media_type(std::string_view content_type) {
  if (content_type == "image/png") return "image/png";
  if (content_type == "image/gif") return "image/gif";
  if (content_type == "image/webp") return "image/webp";
  return "image/jpeg";
}

namespace {

llm::ContentPart text_part(std::string t) {
  return llm::ContentPart{llm::ContentPart::Kind::kText, std::move(t), {}, {}};
}

// A model takes an image whole, as Base64: anything larger is no picture a user attached.
constexpr size_t kMaxAttachmentBytes = 20 * 1024 * 1024;

// The history tells the run which images the user attached (and which could not be read); no
// model request sends an earlier image, so its bytes are not read here.
llm::ContentPart attachment_part(const Attachment& a) {
  if (!text::starts_with(a.content_type, "image/"))
    return text_part(fmt::format("\n[Attached File: {} (Path: {})]", a.filename, a.file_path));
  auto unreadable = [&](std::string_view why) {
    return text_part(fmt::format("\n[Attached Image: {} — could not read: {}]", a.filename, why));
  };
  // Only a regular file: a device or a pipe is no picture.
  auto file = open_outside_file(a.file_path);
  if (!file) return unreadable(file.error().message());
  const auto size = static_cast<size_t>(file->status().st_size);
  if (size > kMaxAttachmentBytes)
    return unreadable(fmt::format("larger than {} MB", kMaxAttachmentBytes / (1024 * 1024)));
  if (size == 0) return text_part(fmt::format("\n[Attached Image: {} — file appears empty]", a.filename));
  return llm::ContentPart{llm::ContentPart::Kind::kImage, {}, image_media_type(a.content_type), {}};
}

}  // namespace

std::vector<llm::ChatMessage> build_history(const std::vector<Message>& messages) {
  std::vector<llm::ChatMessage> history;
  for (const auto& m : messages) {
    const bool user = m.role == "user";
    std::string body = strip_context_markers(m.content);
    if (text::is_blank(body)) body = user ? "(user message)" : "(assistant message)";
    llm::ChatMessage chat =
        user ? llm::ChatMessage::user(std::move(body)) : llm::ChatMessage::assistant(std::move(body));
    if (user)
      for (const auto& a : m.attachments) chat.parts.push_back(attachment_part(a));
    history.push_back(std::move(chat));
  }
  return history;
}

RunOutcome process_request(const EngineHandle& engine, int64_t conversation_id, const std::string& request,
                           std::stop_token stop, std::optional<int64_t> run_id) {
  const DbHandle& db = engine.db;
  // Every model choice of this request shares one answer of the model list.
  const ModelListScope one_model_list;
  RunInputs inputs;
  inputs.request_text = request;
  inputs.conversation_id = conversation_id;
  inputs.run_id = run_id;
  if (auto agents = list_agents(db)) inputs.agents = std::move(*agents);

  const AgentInfo* orchestrator = find_orchestrator_agent(inputs.agents);
  const std::string preamble = orchestrator ? orchestrator->instructions : std::string();
  const std::optional<std::string> preferred =
      orchestrator ? std::optional<std::string>(orchestrator->model) : std::nullopt;
  const std::string model = resolve_chat_model(db, preferred);
  inputs.orchestrator_agent = build_orchestrator_agent(model, preamble, inputs.agents);

  // Only what the prompts use: the recent context, attached files and the user's last message.
  std::vector<Message> messages;
  if (auto loaded = load_request_messages(db, conversation_id, static_cast<int64_t>(kRecentMessages)))
    messages = std::move(*loaded);
  inputs.recent_context = recent_conversation_context(messages);
  inputs.history = build_history(messages);
  log::debug("📜 History has {} messages.", inputs.history.size());
  return run_orchestrator(engine, std::move(inputs), std::move(stop));
}

}  // namespace kelvarin
