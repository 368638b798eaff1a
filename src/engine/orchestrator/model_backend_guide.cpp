/*
 * Turns the error text of a failed model call into setup advice, but only when
 * `names_unreachable_model_server` recognises that text; other errors yield nothing.
 */
#include "engine/orchestrator/model_backend_guide.h"

#include "llm/model_client.h"

namespace kelvarin {

// A client is built on each call just to read its base URL, so the guide names the address a
// default client would use.
std::string model_backend_guide_text() {
  // The address in use: OLLAMA_HOST when it names one.
  return std::string("Model backend unavailable. Kelvarin could not reach Ollama on `") +
         llm::ModelClient().base_url() +
         "`.\n"
         "\n"
         "Try this:\n"
         "1. Start Ollama with `ollama serve`\n"
         "2. Check it responds with `ollama list`\n"
         "3. Pull at least one model, then select it in Settings if needed, for example `ollama pull qwen3:8b`\n"
         "\n"
         "After Ollama is healthy, send the message again.";
}

std::optional<std::string> model_backend_unavailable_guide(std::string_view text) {
  if (llm::names_unreachable_model_server(text)) return model_backend_guide_text();
  return std::nullopt;
}

}  // namespace kelvarin
