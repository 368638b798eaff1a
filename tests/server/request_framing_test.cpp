// Where a request ends in the bytes read so far, before any handler sees it: whole or not yet,
// and the refusals that keep the body cap for every framing (length, chunks, compression).
#include <gtest/gtest.h>

#include <string>

#include "server/request_framing.h"

namespace kelvarin::server {
namespace {

using State = RequestFrame::State;

// The caps are small so that short literals reach them: a request line with 300 letters passes the
// 256-byte head limit, and a Content-Length of 101 is one past the body cap.
const RequestLimits kLimits{/*max_head=*/256, /*max_body=*/100};

// Adds the blank line that ends the head, so `headers` must be empty or end in its own CR LF.
// Nothing is derived from `body`: a case states its own Content-Length or chunk framing, which
// lets the two disagree on purpose.
std::string post(std::string headers, std::string body) {
  return "POST /api/x HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n" + body;
}

// Chunk sizes in the table are hexadecimal: "65" announces 101 bytes and is refused from its size
// line, before any data. Two "32" chunks announce 50 + 50 = 100 payload bytes and are still
// expected to be refused, although a Content-Length of 100 is accepted, so the chunked limit is
// tighter than the payload sum alone. Strings holding a NUL are built with an explicit length,
// because the constructor from a plain literal would stop at the NUL; that count must change along
// with the text.
TEST(RequestFraming, Cases) {
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    State state;
    size_t length_or_status;  // kComplete: length; kRefused: status
  } cases[] = {
      {"head not yet whole", "GET / HTTP/1.1\r\nHost: h\r\n", State::kIncomplete, 0},
      {"request without body", get, State::kComplete, get.size()},
      {"a pipelined second request is not part of the first", get + get, State::kComplete, get.size()},
      {"body by length, whole", post("Content-Length: 5\r\n", "hello"), State::kComplete,
       post("Content-Length: 5\r\n", "hello").size()},
      {"body by length, part", post("Content-Length: 5\r\n", "hel"), State::kIncomplete, 0},
      {"header names in any case", post("content-LENGTH:  5 \r\n", "hello"), State::kComplete,
       post("content-LENGTH:  5 \r\n", "hello").size()},
      {"length at the cap", post("Content-Length: 100\r\n", ""), State::kIncomplete, 0},
      {"length past the cap, refused before the body", post("Content-Length: 101\r\n", ""), State::kRefused, 413},
      {"huge length", post("Content-Length: 99999999999999999999\r\n", ""), State::kRefused, 400},
      {"unreadable length", post("Content-Length: 5x\r\n", "hello"), State::kRefused, 400},
      {"two different lengths", post("Content-Length: 5\r\nContent-Length: 6\r\n", "hello"), State::kRefused, 400},
      {"length and chunks together", post("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", ""), State::kRefused,
       400},
      {"chunked, whole", post("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"), State::kComplete,
       post("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n").size()},
      {"chunked with extension and trailer",
       post("Transfer-Encoding: chunked\r\n", "5;x=y\r\nhello\r\n0\r\nT: 1\r\n\r\n"), State::kComplete,
       post("Transfer-Encoding: chunked\r\n", "5;x=y\r\nhello\r\n0\r\nT: 1\r\n\r\n").size()},
      {"chunked, last chunk missing", post("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n"), State::kIncomplete, 0},
      {"chunked, chunk cut", post("Transfer-Encoding: chunked\r\n", "5\r\nhel"), State::kIncomplete, 0},
      {"one chunk past the cap, refused from its size line", post("Transfer-Encoding: chunked\r\n", "65\r\n"),
       State::kRefused, 413},
      {"chunks adding up past the cap",
       post("Transfer-Encoding: chunked\r\n", std::string("32\r\n") + std::string(50, 'a') + "\r\n32\r\n"),
       State::kRefused, 413},
      {"bad chunk size", post("Transfer-Encoding: chunked\r\n", "zz\r\n"), State::kRefused, 400},
      {"chunk without its line end", post("Transfer-Encoding: chunked\r\n", "1\r\nab\r\n"), State::kRefused, 400},
      {"other transfer codings", post("Transfer-Encoding: gzip, chunked\r\n", ""), State::kRefused, 400},
      {"compressed body (it could inflate past any cap)",
       post("Content-Encoding: gzip\r\nContent-Length: 5\r\n", "xxxxx"), State::kRefused, 415},
      {"identity coding is no compression", post("Content-Encoding: identity\r\nContent-Length: 1\r\n", "x"),
       State::kComplete, post("Content-Encoding: identity\r\nContent-Length: 1\r\n", "x").size()},
      {"head past its limit, not yet whole", "GET /" + std::string(300, 'a'), State::kRefused, 400},
      {"head past its limit", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n", State::kRefused, 400},
      {"header line without colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", State::kRefused, 400},
      // Another reader could take these for the length this one would not see.
      {"white space before the colon", post("Content-Length : 2\r\n", "{}"), State::kRefused, 400},
      {"a tab before the colon", post("Content-Length\t: 2\r\n", "{}"), State::kRefused, 400},
      {"a field folded from the line before", post("X-A: 1\r\n Content-Length: 2\r\n", "{}"), State::kRefused, 400},
      {"an empty field name", post(": 2\r\n", ""), State::kRefused, 400},
      // A reader that ends lines at a bare LF or CR would see fields this one never checked.
      {"bare LF throughout", "GET / HTTP/1.1\nHost: h\n\n", State::kRefused, 400},
      {"bare LF throughout, not yet whole", "GET / HTTP/1.1\nHost: h\n", State::kRefused, 400},
      {"one bare LF among CR LF", post("X-A: 1\nContent-Length: 2\r\n", "{}"), State::kRefused, 400},
      {"a bare CR inside a value", post("X-A: 1\rContent-Length: 2\r\n", "{}"), State::kRefused, 400},
      {"a NUL inside a value", post(std::string("X-A: a\0b\r\n", 10), ""), State::kRefused, 400},
      {"a NUL in the request line", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), State::kRefused, 400},
      {"a CR that ends the bytes so far waits for its LF", "GET / HTTP/1.1\r\nHost: h\r", State::kIncomplete, 0},
      {"a body may hold any bytes", post("Content-Length: 4\r\n", std::string("\n\r\0x", 4)), State::kComplete,
       post("Content-Length: 4\r\n", std::string("\n\r\0x", 4)).size()},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and `what` names the
  // row that failed.
  for (const Case& c : cases) {
    RequestFrame f = frame_request(c.bytes, kLimits);
    EXPECT_EQ(f.state, c.state) << c.what << ": " << f.message;
    // The last column has a meaning for two states alone; the 0 in an incomplete row is a filler
    // and is not compared.
    if (c.state == State::kComplete) {
      EXPECT_EQ(f.length, c.length_or_status) << c.what;
    }
    if (c.state == State::kRefused) {
      EXPECT_EQ(f.status, static_cast<int>(c.length_or_status)) << c.what;
      EXPECT_FALSE(f.message.empty()) << c.what;
    }
  }
}

// A long chunked body arrives in many reads; each read goes on where the last stopped, and ends
// where a read of the whole would.
TEST(RequestFraming, ChunkedBodyReadInPiecesResumes) {
  std::string body;
  // One chunk is 15 bytes: the size "a" (hexadecimal for 10), CR LF, ten digits, CR LF. Nine of
  // them and the 5-byte last chunk make a body of 140 bytes.
  for (int i = 0; i < 9; ++i) body += "a\r\n0123456789\r\n";
  body += "0\r\n\r\n";
  const std::string whole = post("Transfer-Encoding: chunked\r\n", body);
  // A cap of 1000 is far above the 140 body bytes, so no prefix can be refused for size and the
  // test stays about resuming.
  const RequestLimits limits{256, 1000};
  size_t resume = 0;
  // Tries each proper prefix, one byte longer each time, so the cut falls inside the head, a size
  // line, the data and between a CR and its LF. None of them may be taken for a whole request.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    RequestFrame f = frame_request(std::string_view(whole).substr(0, cut), limits, resume);
    ASSERT_EQ(f.state, State::kIncomplete) << cut << ": " << f.message;
    // The resume point may stay where it is while a piece is unfinished, but it must not move
    // back; the next round passes it in again.
    EXPECT_GE(f.resume, resume) << cut;
    resume = f.resume;
  }
  // The final call starts from the resume point of the prefix one byte shorter, yet its length
  // must count from the first byte of the request, not from that point.
  RequestFrame f = frame_request(whole, limits, resume);
  EXPECT_EQ(f.state, State::kComplete);
  EXPECT_EQ(f.length, whole.size());
}

// Each target may have its own cap, applied while the body still arrives.
TEST(RequestFraming, CapByTarget) {
  // The callback compares the whole string, so it has to be given the path without its query. If
  // "/api/upload?x=1" came through as sent, it would get the cap of 10 and its 50 bytes would be
  // refused.
  RequestLimits limits{256, 100,
                       [](std::string_view target) { return target == "/api/upload" ? size_t{100} : size_t{10}; }};
  const std::string body(50, 'x');
  // The CR LF added after `framing` has two roles. After a Content-Length line it is the blank
  // line that ends the head; in the chunked call, which brings its own blank line, it ends the
  // size line "32", that is 50 bytes against a cap of 10.
  auto to = [&](const char* target, const std::string& framing) {
    return frame_request(std::string("POST ") + target + " HTTP/1.1\r\nHost: h\r\n" + framing + "\r\n", limits);
  };
  EXPECT_EQ(to("/api/upload", "Content-Length: 50\r\n").state, State::kIncomplete);
  EXPECT_EQ(to("/api/upload?x=1", "Content-Length: 50\r\n").state, State::kIncomplete);
  EXPECT_EQ(to("/api/list", "Content-Length: 50\r\n").status, 413);
  EXPECT_EQ(to("/api/list", "Transfer-Encoding: chunked\r\n\r\n32").status, 413);
}

// The head's check sees the request line and every field as sent, runs as soon as the head is
// whole (before any body, and before the body's cap), and its refusal is the frame's.
TEST(RequestFraming, WholeHeadIsCheckedBeforeItsBody) {
  RequestHead seen;
  size_t checks = 0;
  RequestLimits limits{256, 100};
  // Captures by reference, so `seen` holds the head of the latest check and is overwritten by each
  // later one.
  limits.check_head = [&](const RequestHead& head) -> std::optional<HeadRefusal> {
    ++checks;
    seen = head;
    if (head.first("cookie") != "ok") return HeadRefusal{401, "no token"};
    return std::nullopt;
  };
  // Left without its blank line, so it is an unfinished head as it stands; the calls below append
  // further fields and the end. The padded Host value and the repeated X-Two in two spellings feed
  // the trimming and lookup checks.
  const std::string head = "POST /api/x?y=1 HTTP/1.1\r\nHost:  h \r\nX-Two: 1\r\nx-two: 2\r\n";

  EXPECT_EQ(frame_request(head, limits).state, State::kIncomplete);
  EXPECT_EQ(checks, 0u) << "a head not yet whole is not judged";

  // A length of 500 is past the cap of 100 and would give 413 by itself, so the 401 below shows
  // which test runs first. The named string also keeps these bytes alive while `seen` is read.
  const std::string refused_bytes = head + "Content-Length: 500\r\n\r\n";
  RequestFrame refused = frame_request(refused_bytes, limits);
  EXPECT_EQ(refused.state, State::kRefused);
  EXPECT_EQ(refused.status, 401) << "the check comes before the cap";
  EXPECT_EQ(refused.message, "no token");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/x?y=1");
  EXPECT_EQ(seen.first("HOST"), "h");
  EXPECT_EQ(seen.count("X-Two"), 2u);
  EXPECT_EQ(seen.first("x-two"), "1");
  // Set from the announced length, as no body byte has arrived yet.
  EXPECT_TRUE(seen.has_body);

  // Two of five body bytes are there: the check has passed and the head is whole, but the request
  // is not.
  RequestFrame owed = frame_request(head + "Cookie: ok\r\nContent-Length: 5\r\n\r\nab", limits);
  EXPECT_EQ(owed.state, State::kIncomplete);
  EXPECT_TRUE(owed.head_whole);
  RequestFrame bodiless = frame_request(head + "Cookie: ok\r\n\r\n", limits);
  EXPECT_EQ(bodiless.state, State::kComplete);
  EXPECT_FALSE(seen.has_body);
}

TEST(RequestFraming, AsksForTheInterimAnswerOnlyWhileTheBodyIsOwed) {
  EXPECT_TRUE(frame_request(post("Expect: 100-continue\r\nContent-Length: 5\r\n", ""), kLimits).expects_continue);
  // With a length of 0 the request is already complete, so there is no body to ask the client for.
  EXPECT_FALSE(frame_request(post("Expect: 100-continue\r\nContent-Length: 0\r\n", ""), kLimits).expects_continue);
  EXPECT_FALSE(frame_request(post("Content-Length: 5\r\n", ""), kLimits).expects_continue);
}

}  // namespace
}  // namespace kelvarin::server
