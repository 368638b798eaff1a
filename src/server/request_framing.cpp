#include "server/request_framing.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kelvarin::server {

namespace {

RequestFrame refused(int status, std::string message) {
  RequestFrame f;
  f.state = RequestFrame::State::kRefused;
  f.status = status;
  f.message = std::move(message);
  return f;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A field name is a token: no white space before its colon, none folded in from the line before.
// A reader that trims it would take "Content-Length : 2" for the length that this one must not
// overlook, so any other name is refused.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<size_t> parse_size(std::string_view s, int base) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  size_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

struct Head {
  std::optional<size_t> content_length;
  bool chunked = false;
  bool expects_continue = false;
  RequestHead view;
};

// The header fields that decide where the body ends, and every field for the head's check; the
// rest is httplib's to read.
std::optional<RequestFrame> read_head(std::string_view head, Head& out) {
  bool have_length = false;
  size_t line_start = head.find("\r\n");
  {
    // The request line: method, target, version.
    std::string_view line = head.substr(0, line_start);
    const size_t start = line.find(' ');
    const size_t end = start == std::string_view::npos ? start : line.find(' ', start + 1);
    out.view.method = line.substr(0, start);
    if (end != std::string_view::npos) out.view.target = line.substr(start + 1, end - start - 1);
  }
  while (line_start != std::string_view::npos && line_start + 2 < head.size()) {
    line_start += 2;
    size_t line_end = head.find("\r\n", line_start);
    if (line_end == std::string_view::npos) line_end = head.size();
    std::string_view line = head.substr(line_start, line_end - line_start);
    line_start = line_end;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return refused(400, "a header line has no colon");
    std::string_view name = line.substr(0, colon);
    if (!is_token(name)) return refused(400, "a header field name is malformed (white space before its colon?)");
    std::string_view value = trim(line.substr(colon + 1));
    out.view.fields.emplace_back(name, value);
    if (iequals(name, "Content-Length")) {
      auto length = parse_size(value, 10);
      if (!length || (have_length && *out.content_length != *length))
        return refused(400, "the body length is unreadable");
      have_length = true;
      out.content_length = length;
    } else if (iequals(name, "Transfer-Encoding")) {
      if (!iequals(value, "chunked") || out.chunked)
        return refused(400, "only chunked transfer encoding is understood");
      out.chunked = true;
    } else if (iequals(name, "Content-Encoding")) {
      if (!iequals(value, "identity")) return refused(415, "compressed request bodies are not accepted");
    } else if (iequals(name, "Expect")) {
      out.expects_continue = iequals(value, "100-continue");
    }
  }
  // Both would let two readers disagree on where the request ends.
  if (have_length && out.chunked) return refused(400, "a body cannot have both a length and chunks");
  return std::nullopt;
}

// The end of a chunked body that starts at `body_start`, scanned from the chunk line at `pos`:
// `end` stays npos while more is needed, with `pos` left on the first chunk line not yet whole; a
// refusal when the body breaks the form or the cap.
std::optional<RequestFrame> chunked_end(std::string_view bytes, size_t body_start, const RequestLimits& limits,
                                        size_t& pos, size_t& end) {
  end = std::string_view::npos;
  auto too_large = [] { return refused(413, "the request body is larger than the server accepts"); };
  for (;;) {
    if (pos - body_start > limits.max_body) return too_large();
    size_t line_end = bytes.find("\r\n", pos);
    if (line_end == std::string_view::npos) {
      if (bytes.size() - pos > 1024) return refused(400, "a chunk size line is too long");
      return std::nullopt;
    }
    std::string_view size_text = bytes.substr(pos, line_end - pos);
    size_text = size_text.substr(0, size_text.find(';'));  // chunk extensions are ignored
    auto size = parse_size(trim(size_text), 16);
    if (!size) return refused(400, "a chunk size is unreadable");
    const size_t data = line_end + 2;
    if (*size > limits.max_body || data - body_start + *size > limits.max_body) return too_large();
    if (*size == 0) {
      // Trailer fields, then the empty line.
      for (size_t trailer = data;;) {
        size_t trailer_end = bytes.find("\r\n", trailer);
        if (trailer_end == std::string_view::npos) {
          if (bytes.size() - data > limits.max_head) return refused(400, "the trailer is too large");
          return std::nullopt;
        }
        if (trailer_end == trailer) {
          end = trailer + 2;
          return std::nullopt;
        }
        trailer = trailer_end + 2;
      }
    }
    if (bytes.size() < data + *size + 2) return std::nullopt;
    if (bytes.substr(data + *size, 2) != "\r\n") return refused(400, "a chunk does not end its line");
    pos = data + *size + 2;
  }
}

// Every line of a head ends in CR LF, and no field holds NUL or a CR of its own: a reader that
// takes a bare LF or CR for a line's end would see fields this one did not check. Only the bytes
// up to `end` are read; a CR that ends them may still be followed by its LF.
std::optional<RequestFrame> stray_bytes(std::string_view head) {
  for (size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (c == '\0') return refused(400, "the request head holds a NUL byte");
    if (c == '\n' && (i == 0 || head[i - 1] != '\r')) return refused(400, "the request's lines must end in CR LF");
    if (c == '\r' && i + 1 < head.size() && head[i + 1] != '\n')
      return refused(400, "the request head holds a CR outside a line's end");
  }
  return std::nullopt;
}

}  // namespace

size_t RequestHead::count(std::string_view name) const {
  size_t n = 0;
  for (const auto& field : fields) n += iequals(field.first, name) ? 1 : 0;
  return n;
}

std::string_view RequestHead::first(std::string_view name) const {
  for (const auto& field : fields) {
    if (iequals(field.first, name)) return field.second;
  }
  return {};
}

RequestFrame frame_request(std::string_view bytes, const RequestLimits& limits, size_t resume) {
  const size_t head_end = bytes.find("\r\n\r\n");
  const size_t head_bytes = head_end == std::string_view::npos ? bytes.size() : head_end + 4;
  if (auto refusal = stray_bytes(bytes.substr(0, std::min(head_bytes, limits.max_head + 1)))) return *refusal;
  if (head_end == std::string_view::npos) {
    if (bytes.size() > limits.max_head) return refused(400, "the request head is too large");
    return {};
  }
  if (head_end + 4 > limits.max_head) return refused(400, "the request head is too large");
  Head head;
  if (auto refusal = read_head(bytes.substr(0, head_end + 2), head)) return *refusal;
  head.view.has_body = head.chunked || head.content_length.value_or(0) > 0;
  // Who may send a body is settled before any of it is awaited or a "100 Continue" invites it.
  if (limits.check_head) {
    if (auto refusal = limits.check_head(head.view)) return refused(refusal->first, std::move(refusal->second));
  }
  RequestLimits capped = limits;
  if (limits.max_body_for) {
    const std::string_view target = head.view.target;
    capped.max_body = limits.max_body_for(target.substr(0, target.find('?')));
  }
  const RequestLimits& body_limits = capped;

  RequestFrame frame;
  frame.head_whole = true;
  const size_t body_start = head_end + 4;
  if (head.chunked) {
    size_t end = 0;
    size_t pos = resume > body_start && resume <= bytes.size() ? resume : body_start;
    if (auto refusal = chunked_end(bytes, body_start, body_limits, pos, end)) return *refusal;
    frame.expects_continue = head.expects_continue;
    if (end == std::string_view::npos) {
      frame.resume = pos;
      return frame;
    }
    frame.state = RequestFrame::State::kComplete;
    frame.length = end;
    return frame;
  }
  const size_t length = head.content_length.value_or(0);
  if (length > body_limits.max_body) return refused(413, "the request body is larger than the server accepts");
  frame.expects_continue = head.expects_continue && length > 0;
  if (bytes.size() - body_start < length) {
    frame.expected_length = body_start + length;
    return frame;
  }
  frame.state = RequestFrame::State::kComplete;
  frame.length = body_start + length;
  return frame;
}

}  // namespace kelvarin::server
