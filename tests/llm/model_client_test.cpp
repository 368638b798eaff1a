// The model client against the fake model server: request shape, replies, and failures worded
// so the engine can tell that the backend is unreachable.
#include <gtest/gtest.h>

#include <thread>

#include "fake_model_server/fake_model_server.h"
#include "llm/model_client.h"
#include "support/text.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace std::chrono_literals;

// Every test gets its own server on a free port, so rules and recorded requests do not carry over.
// Destroying the fixture stops the server, which also frees requests still held.
struct ModelClientTest : ::testing::Test {
  kelvarin::testing::FakeModelServer fake;
  void SetUp() override { ASSERT_TRUE(fake.start()); }
};

TEST_F(ModelClientTest, SendsPreambleHistoryAndImages) {
  fake.add_rule({{"path", "/api/chat"}, {"content", "hello there"}});
  llm::ModelClient client(fake.url());
  llm::ChatMessage img = llm::ChatMessage::user("what is this?");
  img.parts.push_back({llm::ContentPart::Kind::kImage, "", "image/png", "iVBORw0KGgo="});
  auto r = client.chat({"m:1", "You are terse."}, {llm::ChatMessage::user("hi"), llm::ChatMessage::assistant("yo")},
                       img, 5s);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, "hello there");
  auto sent = fake.chat_requests().at(0);
  EXPECT_EQ(sent["model"], "m:1");
  EXPECT_EQ(sent["stream"], false);
  // One system message from the preamble, two from the history and the new one make 4, in that
  // order, so index 3 is the message with the image.
  ASSERT_EQ(sent["messages"].size(), 4u);
  EXPECT_EQ(sent["messages"][0], Json({{"role", "system"}, {"content", "You are terse."}}));
  EXPECT_EQ(sent["messages"][2]["role"], "assistant");
  // The image goes out as its bare base64 text, without the media type.
  EXPECT_EQ(sent["messages"][3]["images"][0], "iVBORw0KGgo=");
}

TEST_F(ModelClientTest, FailuresAreReadable) {
  llm::ModelClient client(fake.url());
  // Just past the cap, in a reply that is otherwise well formed.
  const std::string huge(llm::kMaxReplyBytes, 'x');
  struct Case {
    const char* name;
    Json rule;
    std::chrono::milliseconds timeout;
    std::string expect_substring;
    bool unreachable;  // what the engine's guide check makes of the error
  } cases[] = {
      {"status",
       {{"status", 404}, {"body", R"({"error":"model \"x\" not found, try pulling it first"})"}},
       5000ms,
       "model server error (status 404): model \"x\" not found, try pulling it first",
       false},
      {"dropped mid-body", {{"drop", true}}, 5000ms, std::string(llm::kModelReplyCut) + ": ", false},
      {"silent", {{"delay_ms", 1500}}, 200ms, "operation timed out", false},
      {"not json", {{"body", "<html>"}}, 5000ms, "model server reply is not JSON", false},
      {"over the cap",
       {{"content", huge}},
       20000ms,
       "the model server's reply is larger than 8 MiB; it was not read",
       false},
  };
  for (const auto& c : cases) {
    // A rule without "times" would otherwise stay first and answer the next case too. The "silent"
    // handler may still be sleeping here, 1500 ms against a 200 ms timeout, but it works on its
    // own copy of the rule.
    fake.clear_rules();
    fake.add_rule(c.rule);
    auto r = client.prompt({"m", ""}, "hi", c.timeout);
    ASSERT_FALSE(r) << c.name;
    const std::string error = r.error().to_string();
    EXPECT_NE(error.find(c.expect_substring), std::string::npos) << c.name << ": " << error;
    // False in every case: the server was reached each time, so none of these errors may read as
    // an unreachable one.
    EXPECT_EQ(llm::names_unreachable_model_server(error), c.unreachable) << c.name << ": " << error;
  }
}

// An error body reaches the reply and the run's row: a proxy's 200 kB page must not. Its first
// sentence says what happened, else its first kilobyte does.
TEST_F(ModelClientTest, ErrorBodiesAreCutToTheirFirstSentenceOrKilobyte) {
  llm::ModelClient client(fake.url());
  std::string page = "<html><head><title>500 Internal Server Error</title></head><body>\n";
  // Grows past 204800 bytes without a single full stop, so no first sentence can be found and the
  // cut by size has to apply.
  while (page.size() < 200 * 1024)
    page += "  <div class=\"trace\">frame at handler_" + std::to_string(page.size()) + "</div>\n";
  page += "</body></html>";
  const std::string words(3000, 'w');
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // the whole text, or its start when `cut`
    bool cut;
  } cases[] = {
      {"a short error stays whole", 503, R"({"error":"model is overloaded"})",
       "model server error (status 503): model is overloaded", false},
      {"the first sentence of an error", 500,
       R"({"error":"out of memory. The runner crashed while loading:\nstack..."})",
       "model server error (status 500): out of memory.", false},
      {"the first sentence of a plain body", 502, "Bad gateway.\n\nUpstream closed the connection.",
       "model server error (status 502): Bad gateway.", false},
      {"a page without sentences: its first kilobyte", 500, page,
       "model server error (status 500): <html><head><title>500 Internal Server Error</title>", true},
      {"one long word: its first kilobyte", 500, words,
       "model server error (status 500): " + words.substr(0, 1024) + "…", false},
  };
  for (const auto& c : cases) {
    fake.clear_rules();
    fake.add_rule(Json{{"status", c.status}, {"body", c.body}});
    auto r = client.prompt({"m", ""}, "hi", 5000ms);
    ASSERT_FALSE(r) << c.name;
    const std::string error = r.error().to_string();
    if (c.cut) {
      // rfind with position 0 matches only at the start, so this is a prefix check.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error.substr(0, 200);
      // The allowance of 1100 leaves room for the 1024 bytes kept and the 3 bytes of the ellipsis.
      EXPECT_LE(error.size(), c.error.size() + 1100) << c.name;
      EXPECT_TRUE(text::ends_with(error, "…")) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

TEST_F(ModelClientTest, AReplyJustUnderTheCapIsRead) {
  // The envelope around the content takes the rest of the room.
  const std::string big(llm::kMaxReplyBytes - 4096, 'x');
  fake.add_rule({{"path", "/api/chat"}, {"content", big}});
  auto r = llm::ModelClient(fake.url()).prompt({"m", ""}, "hi", 20s);
  ASSERT_TRUE(r) << r.error().to_string();
  // Comparing sizes keeps a failure from printing megabytes of text.
  EXPECT_EQ(r->size(), big.size());
}

// A stop request (the program quitting) ends a waiting call, and the error says so rather than
// naming an unreachable server.
TEST_F(ModelClientTest, AStopEndsTheCallAsStopped) {
  // Nothing releases this rule, so within the 30 s timeout only the stop request can end the call.
  fake.add_rule({{"path", "/api/chat"}, {"hold", true}});
  llm::ModelClient client(fake.url());
  std::stop_source stop;
  // Waits until the request has been recorded, so the stop meets a call in progress and not one
  // that was never sent.
  std::thread stopper([&] {
    while (fake.chat_requests().empty()) std::this_thread::sleep_for(10ms);
    stop.request_stop();
  });
  auto r = client.prompt({"m", ""}, "hi", 30s, stop.get_token());
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), llm::kModelCallStopped);
  EXPECT_FALSE(llm::names_unreachable_model_server(r.error().to_string()));

  // Already stopped: nothing is sent.
  const size_t sent = fake.chat_requests().size();
  // A stop source stays stopped once asked, so the same token makes this call fail from the start.
  // The unchanged count of recorded requests shows that it never reached the server.
  auto again = client.prompt({"m", ""}, "hi", 30s, stop.get_token());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), llm::kModelCallStopped);
  EXPECT_EQ(fake.chat_requests().size(), sent);
}

TEST(ModelClient, DeadServerNamesTheRequestAndRefusal) {
  const int port = kelvarin::testing::closed_port();
  llm::ModelClient client("127.0.0.1:" + std::to_string(port));
  auto r = client.prompt({"m", ""}, "hi", 2s);
  ASSERT_FALSE(r);
  const std::string text = r.error().to_string();
  EXPECT_EQ(text.rfind("error sending request for url (http://127.0.0.1:" + std::to_string(port) + "/api/chat): ", 0),
            0u)
      << text;
  EXPECT_NE(text.find("connection refused"), std::string::npos) << text;
}

TEST(ModelClient, BaseAddressForms) {
  // A missing scheme becomes http, a missing port becomes 11434 and a trailing slash is dropped.
  // An https address without a port gets 11434 as well, not 443.
  const std::pair<const char*, const char*> cases[] = {
      {"", "http://localhost:11434"},
      {"127.0.0.1", "http://127.0.0.1:11434"},
      {"127.0.0.1:9999", "http://127.0.0.1:9999"},
      {"http://example.test:1/", "http://example.test:1"},
      {"https://h", "https://h:11434"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(llm::normalize_base_url(in), out) << in;
  // A client built without an address takes it from this variable, and the missing scheme is
  // filled in the same way.
  kelvarin::testing::ScopedEnv env("OLLAMA_HOST", "127.0.0.1:4242");
  EXPECT_EQ(llm::ModelClient().base_url(), "http://127.0.0.1:4242");
}
