#pragma once
// The one client of the local model server: tags and non-streaming chat, a system preamble,
// images as Base64, a per-call time-out. Its base address is OLLAMA_HOST or http://localhost:11434.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/error.h"

namespace kelvarin::llm {

//! The default local endpoint, as host and port, and as base address.
inline constexpr const char* kDefaultHostPort = "localhost:11434";
inline constexpr const char* kDefaultBaseUrl = "http://localhost:11434";

//! The largest chat reply body read; a real reply is a few kilobytes, a long one a few hundred.
inline constexpr size_t kMaxReplyBytes = 8 * 1024 * 1024;
//! The error of a call that the caller's stop request ended.
inline constexpr const char* kModelCallStopped = "the model call was stopped before the reply arrived";
//! The error of a call whose connection ended before the whole reply arrived.
inline constexpr const char* kModelReplyCut = "the model server closed the connection before its reply was complete";
//! The error of a reply the model stopped at its length limit ("done_reason": "length").
inline constexpr const char* kModelReplyLengthCut = "the model's reply was cut off at its length limit";

struct ContentPart {
  enum class Kind { kText, kImage } kind = Kind::kText;
  std::string text;        //!< kText
  std::string media_type;  //!< kImage, e.g. "image/png"
  std::string base64;      //!< kImage data
};

struct ChatMessage {
  std::string role;  //!< "system", "user" or "assistant"
  std::vector<ContentPart> parts;

  static ChatMessage user(std::string text);
  static ChatMessage assistant(std::string text);
  //! The text parts joined in order.
  std::string text() const;
};

//! A tool-less agent: a model name and a preamble (system prompt).
struct Agent {
  std::string model;
  std::string preamble;
};

class ModelClient {
 public:
  //! Base address from OLLAMA_HOST (host, host:port or a full address), else the default.
  ModelClient();
  explicit ModelClient(std::string base_url);

  const std::string& base_url() const { return base_url_; }

  //! One model turn: the preamble, the history and one user message in, the answer text out.
  //! `timeout` of zero means no limit. Transport failures read "error sending request for url (...)";
  //! a stop request fails with kModelCallStopped, a connection ended mid-reply with kModelReplyCut,
  //! a reply stopped at the length limit with kModelReplyLengthCut,
  //! and a body over kMaxReplyBytes is refused unread.
  Result<std::string> chat(const Agent& agent, const std::vector<ChatMessage>& history, const ChatMessage& message,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(0),
                           std::stop_token stop = {}) const;
  //! A single prompt without history.
  Result<std::string> prompt(const Agent& agent, const std::string& text,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(0),
                             std::stop_token stop = {}) const;

  //! GET /api/tags with short limits, so that a silent server never hangs a caller. Fails on a
  //! transport error or a body that is not JSON (the status is not examined); otherwise the names
  //! of the "models" array in the server's order, or nothing when the body has no such array.
  Result<std::optional<std::vector<std::string>>> list_models(
      std::chrono::milliseconds connect_timeout = std::chrono::milliseconds(2000),
      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

 private:
  std::string base_url_;
};

//! True when an error text names the model server, its endpoints or a failed connection (any
//! letter case): the words its transport errors use.
bool names_unreachable_model_server(std::string_view error_text);

//! Reads a base address in OLLAMA_HOST's forms ("host", "host:port", "http://host:port").
std::string normalize_base_url(std::string_view value);

}  // namespace kelvarin::llm
