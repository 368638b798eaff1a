#pragma once
// Replies that real small models sent where an answer was asked for, kept byte for byte from
// public captures of the local model server, and the markup their chat templates use for a call.
namespace kelvarin::testing {

//! A whole /api/chat body (qwen3:4b-instruct, stream false) handed on instead of its content.
inline constexpr const char* kApiEnvelope =
    R"({"model":"qwen3:4b-instruct","created_at":"2025-11-03T05:33:47.149505368Z","message":{"role":"assistant",)"
    R"("content":"The answer to 1 + 1 is **2**."},"done":true,"done_reason":"stop","total_duration":3241137160,)"
    R"("load_duration":3106878899,"prompt_eval_count":19,"prompt_eval_duration":18088408,"eval_count":14,)"
    R"("eval_duration":94230297})";

//! The same answer in the server's OpenAI-compatible form ("chatcmpl" envelope).
inline constexpr const char* kChatCompletionEnvelope =
    R"({"id":"chatcmpl-412","object":"chat.completion","created":1730611227,"model":"qwen3:4b-instruct",)"
    R"("system_fingerprint":"fp_ollama","choices":[{"index":0,"message":{"role":"assistant",)"
    R"("content":"The answer to 1 + 1 is **2**."},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":19,"completion_tokens":14,"total_tokens":33}})";

//! qwen3:32b put its tool call as JSON text into the content.
inline constexpr const char* kCallInContent =
    R"({"name": "LLM_Tool_RAG", "arguments": {"term": "accidents, tribunal de Versailles", "vector": "accidents tribunal Versailles jugements"}})";

//! The call the way Qwen's chat template writes it, as text.
inline constexpr const char* kCallInMarkup =
    "<tool_call>\n{\"name\": \"audit_mark\", \"arguments\": {\"note\": \"tide checked\"}}\n</tool_call>";

}  // namespace kelvarin::testing
