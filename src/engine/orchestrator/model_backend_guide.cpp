#include "engine/orchestrator/model_backend_guide.h"

#include <initializer_list>

#include "llm/model_client.h"
#include "support/text.h"

namespace kelvarin {

std::string model_backend_guide_text() {
  // The address in use: OLLAMA_HOST when it names one.
  return std::string("Model backend unavailable. Kelvarin could not reach Ollama on `") + llm::ModelClient().base_url() +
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
  const std::string lowered = text::to_lower(text);
  // A server that is slow to answer was reached: starting it again is not the remedy.
  if (lowered.find("timed out") != std::string::npos) return std::nullopt;
  for (const std::string_view phrase :
       {std::string_view(llm::kDefaultHostPort), std::string_view("/api/chat"), std::string_view("/api/generate"),
        std::string_view("/api/embed"), std::string_view("ollama"), std::string_view("error sending request"),
        std::string_view("connection refused"), std::string_view("failed to connect"),
        std::string_view("http client error"), std::string_view("tcp connect error"), std::string_view("dns error")}) {
    if (lowered.find(phrase) != std::string::npos) return model_backend_guide_text();
  }
  return std::nullopt;
}

}  // namespace kelvarin
