/*
 * Builds JSON requests for the model server, sends them over HTTP and turns each outcome into a
 * value or an error text. The constructors settle the base address once, and the const calls then
 * append their endpoint path to it. A chat turn goes from message parts to JSON messages to one
 * POST, and its reply is checked step by step before the answer text is handed out; a single
 * prompt takes the same path with an empty history. Error wording matters here, because the last
 * function classifies failures by searching their text.
 */
#include "llm/model_client.h"

#include <cstdlib>

#include <fmt/format.h>

#include "support/http_client.h"
#include "support/json.h"
#include "support/text.h"

namespace kelvarin::llm {

ChatMessage ChatMessage::user(std::string text) {
  ChatMessage m;
  m.role = "user";
  m.parts.push_back(ContentPart{ContentPart::Kind::kText, std::move(text), {}, {}});
  return m;
}

ChatMessage ChatMessage::assistant(std::string text) {
  ChatMessage m = user(std::move(text));
  m.role = "assistant";
  return m;
}

std::string ChatMessage::text() const {
  std::string out;
  for (const auto& p : parts)
    if (p.kind == ContentPart::Kind::kText) out += p.text;
  return out;
}

std::string normalize_base_url(std::string_view value) {
  std::string v(value);
  while (!v.empty() && v.back() == '/') v.pop_back();
  if (v.empty()) return kDefaultBaseUrl;
  if (v.find("://") == std::string::npos) v = "http://" + v;
  // A host without a port takes the model server's port.
  const size_t host_start = v.find("://") + 3;
  const size_t path_start = v.find('/', host_start);
  std::string host =
      v.substr(host_start, path_start == std::string::npos ? std::string::npos : path_start - host_start);
  // A bracketed IPv6 host has colons of its own, so its port shows only as "]:": "[::1]" gets the
  // port added, "[::1]:8080" stays as it is. The first test also keeps front() from being called
  // on an empty host.
  if (host.find(':') == std::string::npos || (host.front() == '[' && host.find("]:") == std::string::npos)) {
    v.insert(path_start == std::string::npos ? v.size() : path_start, ":11434");
  }
  return v;
}

ModelClient::ModelClient() {
  const char* env = std::getenv("OLLAMA_HOST");
  // A variable that is set but empty counts as unset.
  base_url_ = env && *env ? normalize_base_url(env) : std::string(kDefaultBaseUrl);
}

ModelClient::ModelClient(std::string base_url) : base_url_(normalize_base_url(base_url)) {}

namespace {
// Text parts are joined into one string and images go into a separate list, so where an image
// stood between texts is not sent, nor is its media type.
Json message_json(const ChatMessage& m) {
  Json j = Json::object();
  j["role"] = m.role;
  j["content"] = m.text();
  Json images = Json::array();
  for (const auto& p : m.parts)
    if (p.kind == ContentPart::Kind::kImage) images.push_back(p.base64);
  if (!images.empty()) j["images"] = std::move(images);
  return j;
}

// An error body goes into the reply and the run's row: a proxy's or a crashed server's page can
// be hundreds of kilobytes. Its first sentence says what happened, or its first kilobyte.
constexpr size_t kErrorDetailBytes = 1024;

std::string brief_detail(std::string_view body) {
  // One line of words: runs of white space (a page's layout) become one space.
  std::string flat;
  // Scanning stops after 4096 bytes, so a huge page costs no more than a small one.
  for (const char c : body.substr(0, 4 * kErrorDetailBytes)) {
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (space && (flat.empty() || flat.back() == ' ')) continue;
    flat += space ? ' ' : c;
  }
  flat = text::trim(flat);
  // The space after the mark is required, so "v1.2" does not end a sentence. Writing i + 1 <
  // size() rather than i < size() - 1 keeps an empty text from wrapping around. A mark at index
  // 1023, the last one tried, gives exactly 1024 bytes.
  for (size_t i = 0; i + 1 < flat.size() && i < kErrorDetailBytes; ++i) {
    if ((flat[i] == '.' || flat[i] == '!' || flat[i] == '?') && flat[i + 1] == ' ') return flat.substr(0, i + 1);
  }
  // The second test covers a body whose scanned part shrank: 5000 bytes that flatten to 200 still
  // get the ellipsis, because the bytes after 4096 were not looked at.
  if (flat.size() <= kErrorDetailBytes && body.size() <= 4 * kErrorDetailBytes) return flat;
  return std::string(text::truncate_bytes(flat, kErrorDetailBytes)) + "…";
}

std::string server_error_text(const HttpResponse& r) {
  std::string detail = r.body;
  // Parsing without exceptions gives a discarded value for an HTML page; that is no object, so the
  // raw body stays the detail.
  auto parsed = Json::parse(r.body, nullptr, false);
  if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()) detail = parsed["error"];
  return fmt::format("model server error (status {}): {}", r.status, brief_detail(detail));
}
}  // namespace

Result<std::string> ModelClient::chat(const Agent& agent, const std::vector<ChatMessage>& history,
                                      const ChatMessage& message, std::chrono::milliseconds timeout,
                                      std::stop_token stop) const {
  Json messages = Json::array();
  // The system message must come before the history; an empty preamble sends none.
  if (!agent.preamble.empty()) messages.push_back(Json{{"role", "system"}, {"content", agent.preamble}});
  for (const auto& m : history) messages.push_back(message_json(m));
  messages.push_back(message_json(message));
  Json body = Json::object();
  body["model"] = agent.model;
  body["messages"] = std::move(messages);
  // The whole answer then comes as one JSON object, which the single parse below depends on.
  body["stream"] = false;

  HttpRequest req;
  req.method = "POST";
  req.url = base_url_ + "/api/chat";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = to_compact(body);
  req.timeout = timeout;
  req.stop = stop;
  // One byte above the limit, so a body of exactly 8388608 bytes stays under the cap and is not
  // taken for a truncated one.
  req.max_body_bytes = kMaxReplyBytes + 1;
  if (stop.stop_requested()) return fail(kModelCallStopped);
  auto resp = http_send(req);
  if (!resp) {
    // Neither a stop of ours nor a server that hung up mid-reply means the server could not be reached.
    if (stop.stop_requested()) return fail(kModelCallStopped);
    const std::string text = resp.error().to_string();
    // Without the address: the words of an unreachable server must not appear in it.
    if (const size_t cause = text.find(kConnectionDroppedCause); cause != std::string::npos)
      return fail(Error(text.substr(cause)).with_context(kModelReplyCut));
    return fail(resp.error());
  }
  // Checked before the status and the parse, since a cut body would only read as broken JSON.
  if (resp->truncated)
    return fail(
        fmt::format("the model server's reply is larger than {} MiB; it was not read", kMaxReplyBytes / (1024 * 1024)));
  if (resp->status != 200) return fail(server_error_text(*resp));
  auto parsed = Json::parse(resp->body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return fail("model server reply is not JSON");
  // An error can arrive with status 200 too; read first, the server's own words win over "no
  // message".
  if (parsed.contains("error") && parsed["error"].is_string())
    return fail(fmt::format("model server error: {}", parsed["error"].get<std::string>()));
  if (!parsed.contains("message") || !parsed["message"].is_object()) return fail("model server reply has no message");
  const Json& msg = parsed["message"];
  // An empty string passes and is returned as a successful, empty answer.
  if (!msg.contains("content") || !msg["content"].is_string()) return fail("model server reply has no content");
  // A reply stopped at the length limit is only its beginning: no caller may take it as whole.
  if (auto reason = parsed.find("done_reason"); reason != parsed.end() && *reason == "length")
    return fail(kModelReplyLengthCut);
  return msg["content"].get<std::string>();
}

Result<std::string> ModelClient::prompt(const Agent& agent, const std::string& text, std::chrono::milliseconds timeout,
                                        std::stop_token stop) const {
  return chat(agent, {}, ChatMessage::user(text), timeout, stop);
}

Result<std::optional<std::vector<std::string>>> ModelClient::list_models(std::chrono::milliseconds connect_timeout,
                                                                         std::chrono::milliseconds timeout) const {
  HttpRequest req;
  req.url = base_url_ + "/api/tags";
  req.connect_timeout = connect_timeout;
  req.timeout = timeout;
  auto resp = http_send(req);
  if (!resp) return fail(resp.error());
  Json parsed;
  // This parse throws, unlike the one in chat, so the caller gets the parser's own description of
  // the error.
  try {
    parsed = Json::parse(resp->body);
  } catch (const Json::parse_error& e) {
    return fail(e.what());
  }
  // No list is a success without a value, while "models": [] gives a present but empty vector;
  // callers can tell the two apart.
  if (!parsed.is_object()) return std::optional<std::vector<std::string>>();
  auto it = parsed.find("models");
  if (it == parsed.end() || !it->is_array()) return std::optional<std::vector<std::string>>();
  std::vector<std::string> names;
  for (const auto& m : *it) {
    // Entries without a string name are skipped, so the result can be shorter than the array.
    if (m.is_object() && m.contains("name") && m["name"].is_string()) names.push_back(m["name"].get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(names));
}

// The time-out test must come first: "error sending request for url (.../api/chat): timed out"
// would otherwise match two of the phrases below.
bool names_unreachable_model_server(std::string_view error_text) {
  const std::string lowered = text::to_lower(error_text);
  // A server that is slow to answer was reached: starting it again is not the remedy.
  if (lowered.find("timed out") != std::string::npos) return false;
  // Phrases are compared with lowered text, so a new one must be in lower case or it never
  // matches.
  for (const std::string_view phrase :
       {std::string_view(kDefaultHostPort), std::string_view("/api/chat"), std::string_view("/api/generate"),
        std::string_view("/api/embed"), std::string_view("ollama"), std::string_view("error sending request"),
        std::string_view("connection refused"), std::string_view("failed to connect"),
        std::string_view("http client error"), std::string_view("tcp connect error"), std::string_view("dns error")}) {
    if (lowered.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kelvarin::llm
