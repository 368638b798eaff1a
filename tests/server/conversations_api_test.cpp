// The Conversations page's operations through the API: argument refusals, the send job (its
// answer names the conversation and the stored message at once, it is found by list_jobs while it
// runs, and it ends with the run it made; a send cancelled before its job began leaves its run
// failed), attachment references outside the program's folders, the selected artifacts and work
// item as marker lines of the stored request, the answers that grow with the history written over
// HTTP while their rows are read, and a reader of one that stops reading, holding nothing else.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <optional>
#include <thread>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "db/db_handle.h"
#include "db/sqlite.h"
#include "backend/interrupted_runs.h"
#include "server/api/record_json.h"
#include "server/api_test_fixture.h"
#include "server/http_server.h"
#include "server/raw_client.h"
#include "server/sign_in.h"
#include "support_lib/occurrences.h"

namespace kelvarin::server {
namespace {

using ConversationsApiTest = testing::ApiTest;

TEST_F(ConversationsApiTest, RefusesBadArguments) {
  JobPool jobs(1);
  const int64_t conv = *create_conversation(db(), "c");
  const std::string id = std::to_string(conv);
  struct Case {
    const char* op;
    Json args;
    const char* message;
  };
  const Case cases[] = {
      {"load_conversation_messages", Json::object(), "argument 'conversation_id' must be an id as a decimal string"},
      {"load_conversation_messages", Json{{"conversation_id", conv}},
       "argument 'conversation_id' must be an id as a decimal string"},
      {"list_execution_runs", Json{{"conversation_id", id}}, "argument 'limit' must be an integer"},
      {"list_execution_runs", Json{{"conversation_id", id}, {"limit", "10"}}, "argument 'limit' must be an integer"},
      {"list_artifacts", Json{{"conversation_id", id}, {"limit", 0}},
       "argument 'limit' must be an integer from 1 to 1000"},
      {"list_work_items", Json{{"conversation_id", id}, {"limit", 1.5}}, "argument 'limit' must be an integer"},
      {"list_execution_events", Json{{"run_id", "x"}}, "argument 'run_id' must be an id as a decimal string"},
      {"create_conversation", Json::object(), "argument 'title' must be a string"},
      {"create_conversation", Json{{"title", ""}}, "Give the conversation a title."},
      {"create_conversation", Json{{"title", "   "}}, "Give the conversation a title."},
      {"create_conversation", Json{{"title", "\n"}}, "Give the conversation a title."},
      {"create_conversation", Json{{"title", "\t\u3000"}}, "Give the conversation a title."},
      {"send_chat_message",
       Json{{"conversation_id", id},
            {"text", "hi"},
            {"generate_title", false},
            {"artifact_ids", Json::array({7})},
            {"work_item_id", nullptr},
            {"attachments", Json::array()}},
       "argument 'artifact_ids' must be"},
      {"send_chat_message",
       Json{{"conversation_id", id},
            {"text", "hi"},
            {"generate_title", false},
            {"artifact_ids", Json::array()},
            {"work_item_id", nullptr},
            {"attachments", Json::array({Json{{"filename", "a"}}})}},
       "argument 'attachments[0].file_path' must be a string"},
  };
  for (const Case& c : cases) {
    auto [status, body] = call(jobs, c.op, c.args);
    EXPECT_EQ(status, 400) << c.op << " " << c.args.dump();
    EXPECT_EQ(body["error"]["message"].get<std::string>().rfind(c.message, 0), 0u) << body.dump();
  }
  EXPECT_EQ(load_conversation_messages(db(), conv)->size(), 0u);
  EXPECT_EQ(list_conversations(db())->size(), 1u);
}

TEST_F(ConversationsApiTest, SendAnswersAtOnceIsFoundWhileItRunsAndEndsWithItsRun) {
  model_.add_rule(Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"content", "Small Talk"}});
  model_.add_rule(Json{{"path", "/api/chat"}, {"content", "Hello."}, {"delay_ms", 1500}});
  std::filesystem::create_directories("kelvarin_files");
  std::ofstream("kelvarin_files/a.txt") << "abc";
  std::ofstream("secret.txt") << "not ours";
  const int64_t other = *create_conversation(db(), "other");
  const int64_t artifact = *save_artifact(db(), other, std::nullopt, std::string("web"), std::nullopt, "note", "Notes",
                                          std::string("one two"), std::nullopt, std::nullopt, std::nullopt);
  const int64_t item = *create_work_item(db(), other, "Task", std::nullopt, "queued", "summary", std::nullopt, "do it",
                                         std::nullopt, std::nullopt);

  JobPool jobs(1);
  auto [status, body] = call(
      jobs, "send_chat_message",
      Json{{"conversation_id", nullptr},
           {"text", "  hi  "},
           {"generate_title", true},
           {"artifact_ids", Json::array({std::to_string(artifact)})},
           {"work_item_id", std::to_string(item)},
           {"attachments",
            Json::array(
                {Json{{"filename", "a.txt"}, {"file_path", "kelvarin_files/a.txt"}, {"content_type", "text/plain"}},
                 Json{{"filename", "s.txt"}, {"file_path", "secret.txt"}, {"content_type", "text/plain"}},
                 Json{{"filename", "s.txt"},
                      {"file_path", "kelvarin_files/../secret.txt"},
                      {"content_type", "text/plain"}}})}});
  ASSERT_EQ(status, 200) << body.dump();
  const int64_t conv = std::stoll(body["conversation_id"].get<std::string>());

  // Stored before the job runs: the request with its marker lines, and only the file of ours.
  auto messages = load_conversation_messages(db(), conv);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ(std::to_string((*messages)[0].id), body["user_message_id"]);
  const std::string& stored = (*messages)[0].content;
  EXPECT_EQ(stored.rfind("hi\n\nARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{\"id\":" + std::to_string(artifact), 0), 0u)
      << stored;
  EXPECT_NE(stored.find("\n\nWORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":" + std::to_string(item)), std::string::npos)
      << stored;
  // One reference per artifact named (an unknown one is refused before anything is stored).
  EXPECT_EQ(testing::occurrences(stored, "[[ARTIFACT_REF:"), 1u) << stored;
  ASSERT_EQ((*messages)[0].attachments.size(), 1u);
  EXPECT_EQ((*messages)[0].attachments[0].size, 3);

  // While the engine waits, the job is listed with what a page needs to show it again.
  auto [listed_status, listed] = call(jobs, "list_jobs", Json{{"kind", "send_chat_message"}});
  ASSERT_EQ(listed_status, 200);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["info"]["conversation_id"], body["conversation_id"]);
  EXPECT_EQ(listed[0]["info"]["user_message_id"], body["user_message_id"]);
  EXPECT_EQ(listed[0]["info"]["text"], "  hi  ");
  EXPECT_EQ(listed[0]["key"], "conversation:" + body["conversation_id"].get<std::string>());

  auto done = jobs.wait(body["job_id"]);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->state, JobState::kCompleted) << done->error;
  auto runs = list_execution_runs(db(), conv, 10);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(done->result["run_id"], std::to_string((*runs)[0].id));
  EXPECT_EQ(listed[0]["info"]["run_id"], done->result["run_id"]);  // known from the start
  EXPECT_EQ(list_conversations(db())->front().title, "Small Talk");
  EXPECT_EQ(done->result["title"], "Small Talk");
  EXPECT_EQ(load_conversation_messages(db(), conv)->size(), 2u);
}

// The run is written with the message; a job cancelled while it waits for a worker never runs,
// and its run must not read "running" for as long as the program lives.
TEST_F(ConversationsApiTest, ASendCancelledBeforeItsJobBeganLeavesItsRunFailed) {
  model_.add_rule(Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"hold", true}, {"times", 1}});
  JobPool jobs(1);
  const Json send = {{"conversation_id", nullptr}, {"text", "hi"},
                     {"generate_title", true},     {"artifact_ids", Json::array()},
                     {"work_item_id", nullptr},    {"attachments", Json::array()}};
  auto [first_status, first] = call(jobs, "send_chat_message", send);
  ASSERT_EQ(first_status, 200) << first.dump();
  // The one worker waits for the first job's title.
  while (model_.chat_requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto [second_status, second] = call(jobs, "send_chat_message", send);
  ASSERT_EQ(second_status, 200) << second.dump();
  const int64_t waiting = std::stoll(second["conversation_id"].get<std::string>());
  auto runs = list_execution_runs(db(), waiting, 10);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].status, "running");

  ASSERT_EQ(call(jobs, "cancel_job", Json{{"job_id", second["job_id"]}}).second["cancelled"], true);
  model_.release();
  EXPECT_EQ(jobs.wait(second["job_id"])->state, JobState::kCancelled);
  EXPECT_EQ(jobs.wait(first["job_id"])->state, JobState::kCompleted);

  runs = list_execution_runs(db(), waiting, 10);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].status, "failed");
  EXPECT_EQ((*runs)[0].error_message, kCancelledRunError);
  EXPECT_EQ(load_conversation_messages(db(), waiting)->size(), 1u);  // the message, never answered
}

// A cancel while a tool runs ends the job and the run alike, and closes the tool's trace event.
TEST_F(ConversationsApiTest, ACancelDuringAToolEndsTheJobAndTheRunAlike) {
  // A page that answers only when the test ends: the tool is still running when the cancel comes.
  std::mutex mutex;
  std::condition_variable arrived_cv;
  bool arrived = false, released = false;
  httplib::Server site;
  site.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    arrived = true;
    arrived_cv.notify_all();
    arrived_cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    res.set_content("late", "text/plain");
  });
  const int port = site.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { site.listen_after_bind(); });
  while (!site.is_running()) std::this_thread::yield();

  auto exec = [&](const std::string& sql, const std::vector<db::Value>& params) {
    ASSERT_TRUE(db().pool->with([&](db::Connection& c) { return c.execute(sql, params); })) << sql;
  };
  const int64_t supervisor = next_id(db()), agent = next_id(db()), tool = next_id(db());
  exec(
      "INSERT INTO supervisors (id, name, domain, fast_path_keywords, routing_priority, instructions) VALUES (?, "
      "'harbour supervisor', 'harbour', 'tidewatch', 100, 'HARBOUR RULES')",
      {supervisor});
  exec(
      "INSERT INTO agents (id, name, description, instructions, model, domain) VALUES (?, 'Harbour', '', 'H', '', "
      "'harbour')",
      {agent});
  exec("INSERT INTO tools (id, name, language) VALUES (?, 'http_request', 'native')", {tool});
  exec("INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)", {next_id(db()), agent, tool});
  exec("INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
       {next_id(db()), supervisor, agent});
  model_.add_rule(Json{{"path", "/api/chat"},
                       {"contains", "HARBOUR RULES"},
                       {"content", R"({"tool":"http_request","input":{"url":"http://127.0.0.1:)" +
                                       std::to_string(port) + R"(/slow"}})"}});

  JobPool jobs(1);
  auto [status, body] = call(jobs, "send_chat_message",
                             Json{{"conversation_id", nullptr},
                                  {"text", "tidewatch at Brest"},
                                  {"generate_title", false},
                                  {"artifact_ids", Json::array()},
                                  {"work_item_id", nullptr},
                                  {"attachments", Json::array()}});
  ASSERT_EQ(status, 200) << body.dump();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived_cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived; }));
  }
  ASSERT_EQ(call(jobs, "cancel_job", Json{{"job_id", body["job_id"]}}).second["cancelled"], true);
  const auto done = jobs.wait(body["job_id"]);
  {
    std::lock_guard lock(mutex);
    released = true;
    arrived_cv.notify_all();
  }
  site.stop();
  serving.join();

  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kCancelled);
  const int64_t conv = std::stoll(body["conversation_id"].get<std::string>());
  auto runs = list_execution_runs(db(), conv, 10);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].status, "failed");
  EXPECT_EQ((*runs)[0].error_message, "Supervisor run for domain 'harbour' was stopped.");
  auto events = list_execution_events(db(), (*runs)[0].id);
  ASSERT_TRUE(events);
  std::vector<std::string> tool_events;
  for (const auto& e : *events)
    if (e.event_type.starts_with("tool_")) tool_events.push_back(e.event_type + ":" + e.status);
  EXPECT_EQ(tool_events, (std::vector<std::string>{"tool_requested:running", "tool_completed:stopped"}));
  // What the user reads in the conversation says the run was stopped.
  auto messages = load_conversation_messages(db(), conv);
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_NE((*messages)[1].content.find("was stopped"), std::string::npos) << (*messages)[1].content;
}

// The side list is written from the rows as they are read: the text is the one the whole answer
// had, sent whole while it is small and in chunks once it spans several pieces, never compressed;
// a row that cannot be read before the first piece is an error like any other.
TEST_F(ConversationsApiTest, ListIsWrittenFromTheRowsAsTheWholeAnswerWas) {
  const std::string token(64, 'a');
  HttpServer server(*ctx_, token);
  ASSERT_TRUE(server.start());
  httplib::Client client("127.0.0.1", server.port());
  client.set_decompress(false);
  const httplib::Headers headers{{"Cookie", testing::sign_in(server.port(), token)},
                                 {"Origin", server.origin()},
                                 {"Accept-Encoding", "gzip, deflate, br"}};
  const std::string titles[] = {"plain", "quote \" backslash \\ slash /", "line\nbreak\ttab\x01",
                                "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80"};
  struct Case {
    size_t conversations;
    bool chunked;
  } cases[] = {{0, false}, {4, false}, {12000, true}};
  size_t made = 0;
  for (const Case& c : cases) {
    for (; made < c.conversations; ++made) ASSERT_TRUE(create_conversation(db(), titles[made % 4]));
    auto r = client.Post("/api/list_conversations", headers, "{}", "application/json");
    ASSERT_TRUE(r) << c.conversations;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "") << c.conversations;
    EXPECT_EQ(r->get_header_value("Transfer-Encoding") == "chunked", c.chunked) << c.conversations;
    const std::string whole = to_compact(to_json(*list_conversations(db())));
    EXPECT_EQ(r->body.size(), whole.size()) << c.conversations;
    EXPECT_TRUE(r->body == whole) << c.conversations;
  }

  // A row that cannot be read: first in the list, the answer is an error; last, after pieces
  // went out, the answer breaks off and never reads as a whole list.
  ASSERT_TRUE(db().pool->with([](db::Connection& c) {
    return c.execute("INSERT INTO conversations (id, title, created_at, updated_at) VALUES (1, 'x', 'not a time', ?)",
                     {std::string("2999-01-01 00:00:00")});
  }));
  auto broken = client.Post("/api/list_conversations", headers, "{}", "application/json");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(Json::parse(broken->body)["error"]["type"], "operation_failed") << broken->body;
  EXPECT_EQ(call("list_conversations").first, 500);
  ASSERT_TRUE(db().pool->with([](db::Connection& c) {
    return c.execute("UPDATE conversations SET updated_at = '1900-01-01 00:00:00' WHERE id = 1");
  }));
  EXPECT_FALSE(client.Post("/api/list_conversations", headers, "{}", "application/json"));
  EXPECT_EQ(call("list_conversations").first, 500);
  server.stop();
}

// A conversation's messages are written from the rows as they are read, each with its own
// attachments (several, none, on the last message; stored out of their messages' order; another
// conversation's left out): the text is the one the whole answer had, small or in chunks.
TEST_F(ConversationsApiTest, MessagesAreWrittenFromTheRowsAsTheWholeAnswerWas) {
  const std::string token(64, 'a');
  HttpServer server(*ctx_, token);
  ASSERT_TRUE(server.start());
  httplib::Client client("127.0.0.1", server.port());
  const httplib::Headers headers{{"Cookie", testing::sign_in(server.port(), token)}, {"Origin", server.origin()}};
  const int64_t conv = *create_conversation(db(), "long");
  const int64_t other = *create_conversation(db(), "other");
  const std::string body = R"({"conversation_id":")" + std::to_string(conv) + R"("})";
  auto answer = [&] { return client.Post("/api/load_conversation_messages", headers, body, "application/json"); };
  auto expect_whole = [&](const char* label, bool chunked) {
    auto r = answer();
    ASSERT_TRUE(r) << label;
    EXPECT_EQ(r->status, 200) << label;
    EXPECT_EQ(r->get_header_value("Transfer-Encoding") == "chunked", chunked) << label;
    const std::string whole = to_compact(to_json(*load_conversation_messages(db(), conv)));
    EXPECT_EQ(r->body.size(), whole.size()) << label;
    EXPECT_TRUE(r->body == whole) << label;
  };
  expect_whole("none", false);

  const int64_t first =
      *save_message(db(), conv, "user", "quote \" \\ line\nbreak caf\xc3\xa9 \xf0\x9f\x98\x80", false);
  const int64_t second = *save_message(db(), conv, "assistant", "reply", true);
  const int64_t elsewhere = *save_message(db(), other, "user", "not here", false);
  // Stored later, read first: the time orders the messages, not the id.
  const int64_t earliest = *save_message(db(), conv, "user", "earliest", false);
  ASSERT_TRUE(db().pool->with([&](db::Connection& c) {
    return c.execute("UPDATE messages SET created_at = '2000-01-01 00:00:00' WHERE id = ?", {earliest});
  }));
  const int64_t last = *save_message(db(), conv, "user", "last", false);
  for (auto [message, name] : {std::pair{second, "b.png"}, std::pair{first, "a.txt"}, std::pair{elsewhere, "x"},
                               std::pair{second, "c \"q\".png"}, std::pair{last, "z"}}) {
    ASSERT_TRUE(save_attachment(db(), message, name, "/files/" + std::string(name), "image/png", 12345678901));
  }
  expect_whole("attachments", false);

  const std::string long_text(4096, 'y');
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(save_message(db(), conv, i % 2 ? "assistant" : "user", long_text, false));
  ASSERT_TRUE(save_attachment(db(), last, "late", "/files/late", "text/plain", 1));
  expect_whole("several pieces", true);

  // A message that cannot be read, past the first piece: the answer breaks off.
  ASSERT_TRUE(db().pool->with([&](db::Connection& c) {
    return c.execute(
        "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (2, ?, 'user', 'x', "
        "'not a time')",
        {conv});
  }));
  EXPECT_FALSE(answer());
  server.stop();
}

// A run's trace is written from the rows as it is read: absent fields are null, and the text is
// the one the whole answer had, small or in chunks.
TEST_F(ConversationsApiTest, RunEventsAreWrittenFromTheRowsAsTheWholeAnswerWas) {
  const std::string token(64, 'a');
  HttpServer server(*ctx_, token);
  ASSERT_TRUE(server.start());
  httplib::Client client("127.0.0.1", server.port());
  const httplib::Headers headers{{"Cookie", testing::sign_in(server.port(), token)}, {"Origin", server.origin()}};
  const int64_t conv = *create_conversation(db(), "c");
  const int64_t run = *start_execution_run(db(), conv, "q");
  const int64_t other = *start_execution_run(db(), conv, "other");
  ASSERT_TRUE(log_execution_event(db(), other, 1, "step", "ok", "x", {}, {}, {}, {}, {}));
  const std::string body = R"({"run_id":")" + std::to_string(run) + R"("})";
  struct Case {
    int events;
    bool chunked;
  } cases[] = {{0, false}, {3, false}, {200, true}};
  int logged = 0;
  for (const Case& c : cases) {
    for (; logged < c.events; ++logged) {
      const bool odd = logged % 2;
      // Numbered out of the order they are stored in; a few share a number.
      ASSERT_TRUE(log_execution_event(db(), run, (logged * 7) % 11, odd ? "tool" : "step", "done",
                                      odd ? std::optional<std::string>() : "domain \"q\"", "step\ntext",
                                      odd ? std::optional<std::string>("shell") : std::nullopt, {}, "caf\xc3\xa9",
                                      std::string(odd ? 4096 : 16, 'd')));
    }
    auto r = client.Post("/api/list_execution_events", headers, body, "application/json");
    ASSERT_TRUE(r) << c.events;
    EXPECT_EQ(r->status, 200) << c.events;
    EXPECT_EQ(r->get_header_value("Transfer-Encoding") == "chunked", c.chunked) << c.events;
    const std::string whole = to_compact(to_json(*list_execution_events(db(), run)));
    EXPECT_EQ(r->body.size(), whole.size()) << c.events;
    EXPECT_TRUE(r->body == whole) << c.events;
  }
  server.stop();
}

// A client that asks for a long list and stops reading holds its own socket and nothing else:
// while its answer waits, the page's other calls read and write the database.
TEST_F(ConversationsApiTest, AReaderThatStopsReadingDoesNotHoldTheDatabase) {
  // About 20 MB of answer: far more than the sockets of both ends buffer.
  ASSERT_TRUE(db().pool->with([](db::Connection& c) {
    return c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
        "INSERT INTO conversations (id, title) SELECT i, replace(hex(zeroblob(250)), '0', 'x') FROM n");
  }));
  const std::string token(64, 'a');
  HttpServer server(*ctx_, token);
  ASSERT_TRUE(server.start());
  const std::string cookie = testing::sign_in(server.port(), token);

  {
    testing::RawClient stalled(server.port());
    const int small = 4096;
    ASSERT_EQ(setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_TRUE(
        stalled.send("POST /api/list_conversations HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                     "\r\nOrigin: " + server.origin() + "\r\nCookie: " + cookie +
                     "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
    // The head has come: the server is writing the answer, which this client no longer reads.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      std::string more = stalled.receive(1);
      ASSERT_FALSE(more.empty()) << head;
      head += more;
    }
    ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;

    httplib::Client other("127.0.0.1", server.port());
    // A bound for a failing run only: the database waits up to 30 s for a held connection.
    other.set_read_timeout(std::chrono::seconds(10));
    const httplib::Headers headers{{"Cookie", cookie}, {"Origin", server.origin()}};
    auto created =
        other.Post("/api/create_conversation", headers, R"({"title":"while one waits"})", "application/json");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 200) << created->body;
    auto settings = other.Post("/api/get_all_settings", headers, "{}", "application/json");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->status, 200) << settings->body;
  }  // the stalled client goes, and its answer with it
  server.stop();
}

}  // namespace
}  // namespace kelvarin::server
