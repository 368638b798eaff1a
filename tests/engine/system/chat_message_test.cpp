// Sending a chat message: what is stored before the job runs (conversation, user message,
// attachment rows only for written files, the run row) and what the job does (title, engine run,
// reply); a stop during the title call leaves a failed run.
#include <gtest/gtest.h>

#include <fstream>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/interrupted_runs.h"
#include "backend/settings.h"
#include "backend/work_items.h"
#include "engine/real_replies.h"
#include "engine/run_fixture.h"
#include "engine/system/chat_message.h"
#include "support/quitting.h"
#include "engine/system/conversation_title.h"
#include "support_lib/occurrences.h"

#include <future>
#include <thread>
#include "backend/latest_run.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {

// Takes chat messages through two steps, with a test database and a scripted model server.
// begin_chat_message writes the first rows and returns their ids; finish_chat_message takes the
// same request together with that start record and makes the model calls. Rules added to server_
// decide what the model answers, while chats() and server_.requests() show what it was asked. The
// tests compare those requests, the stored rows and the reported phases. Title clean-up and
// context building are also called directly, without a run.
class ChatMessage : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
  }
  // Looks the title up in the stored list, so it shows what was saved and not what an outcome
  // claims. The fallback text differs from "New Conversation", which keeps a lost row apart from
  // an untitled one.
  std::string title_of(int64_t conversation) {
    auto rows = list_conversations(db());
    for (const auto& c : *rows)
      if (c.id == conversation) return c.title;
    return "<missing>";
  }
  // Runs the second step to its end on the calling thread. An error is recorded with ADD_FAILURE,
  // because a fatal assertion cannot be used in a function that returns a value; the caller then
  // goes on with an empty outcome. The empty stop token means that this run cannot be cancelled.
  ChatMessageOutcome finish(const ChatMessageRequest& request, const ChatMessageStart& start,
                            std::vector<std::string>* phases = nullptr) {
    auto outcome = finish_chat_message(engine(), request, start,
                                       [&](std::string_view p) {
                                         if (phases) phases->emplace_back(p);
                                       },
                                       {});
    if (!outcome) ADD_FAILURE() << outcome.error().to_string();
    return outcome.value_or(ChatMessageOutcome{});
  }
};

TEST_F(ChatMessage, FirstMessageCreatesTheConversationStoresBothMessagesAndTitlesIt) {
  // This rule answers requests that contain "conversation title", and the next one, which names
  // the path alone, serves the engine's request. The reply carries reasoning, padding and a line
  // break, so the stored title "Greeting Chat Start" also shows that they are removed.
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"contains", "conversation title"},
                        {"content", "<think>hm</think>  Greeting Chat Start \n"}});
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "Hello there"}});
  ChatMessageRequest request{std::nullopt, "hi", false, {}};
  auto start = begin_chat_message(db(), request);
  ASSERT_TRUE(start) << start.error().to_string();
  EXPECT_TRUE(start->created_conversation);
  // The new conversation has a placeholder title until the second step replaces it.
  EXPECT_EQ(title_of(start->conversation_id), "New Conversation");

  // Counts the requests for the model list received so far.
  auto tags = [&] {
    size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/api/tags";
    return n;
  };
  // The baseline is taken after the first step, so the difference checked below belongs to finish
  // alone.
  const size_t tags_before = tags();
  std::vector<std::string> phases;
  auto outcome = finish(request, *start, &phases);
  EXPECT_EQ(phases, (std::vector<std::string>{"title", "engine", "reply"}));
  // The title's model choice and the request's share one answer of the model list.
  EXPECT_EQ(tags() - tags_before, 1u);
  EXPECT_EQ(title_of(start->conversation_id), "Greeting Chat Start");
  EXPECT_EQ(outcome.title, "Greeting Chat Start");  // the page shows it without reading the list
  auto messages = load_conversation_messages(db(), start->conversation_id);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[0].id, start->user_message_id);
  EXPECT_EQ((*messages)[1].role, "assistant");
  EXPECT_EQ((*messages)[1].content, "Hello there");
  EXPECT_EQ(outcome.reply_message_id, (*messages)[1].id);
  // the run reported is the run this request made
  auto latest = latest_execution_run(db(), start->conversation_id);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ(outcome.run_id, (*latest)->id);
  // the title request carries the typed text only
  const auto sent = chats();
  ASSERT_FALSE(sent.empty());
  // The title phase comes before the engine, which makes the first chat request the title's. Its
  // last message must be the bare "hi".
  EXPECT_EQ(sent[0]["messages"].back()["content"], "hi");
}

TEST_F(ChatMessage, TitleFallsBackToNewConversation) {
  struct Case {
    const char* name;
    Json rule;
    // Null leaves the time-out setting as it is.
    const char* timeout;
  };
  // Each case must end in the placeholder title and not in an error. The zero and negative
  // time-outs are paired with a server that would give a usable title, so the fallback there comes
  // from the setting. In the slow case the reply takes 3000 ms against a limit of 200 ms.
  const Case cases[] = {
      {"blank reply",
       Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"content", "  <think>x</think> "}}, nullptr},
      {"server error", Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"status", 500}}, nullptr},
      {"zero time-out", Json{{"path", "/api/chat"}, {"content", "Some Title"}}, "0"},
      {"negative time-out", Json{{"path", "/api/chat"}, {"content", "Some Title"}}, "-5"},
      {"slow reply",
       Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"delay_ms", 3000}, {"content", "Late"}}, "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules pile up on the server, so without this an earlier case's rule could answer the present
    // one.
    server_.clear_rules();
    server_.add_rule(c.rule);
    if (c.timeout) {
      ASSERT_TRUE(set_setting(db(), "model_timeout_ms", c.timeout));
    }
    EXPECT_EQ(generate_conversation_title(engine(), "hello"), "New Conversation");
    // Puts a long time-out back, so that the 0, -5 or 200 of one case does not decide the next.
    ASSERT_TRUE(set_setting(db(), "model_timeout_ms", "90000"));
  }
}

// What the title model sends back becomes one short line of its own words.
TEST_F(ChatMessage, TitleIsOneShortLineWithoutQuotes) {
  const std::string huge(7 * 1024 * 1024, 'a');
  // Each "é" takes two bytes in UTF-8, so the text ends at exactly twice the limit. The expected
  // title is its first kTitleMaxBytes bytes, which is a run of whole characters only while that
  // constant is even.
  std::string accents;
  while (accents.size() < 2 * kTitleMaxBytes) accents += "\u00e9";
  // The rows follow a reply through the clean-up: reasoning goes, then fences, lead-in prose,
  // wrapping quotes and bold marks, and one line remains. Control characters count as spacing, so
  // a tab, a bell and the spaces around them shrink to one space between "Ledger" and "Chat". A
  // tool call, an API response, JSON without a title or reasoning alone gives the placeholder. A
  // sentence is kept when it is the whole reply, as with "Tide tables for Brest.", but passed over
  // when a shorter title stands beside it.
  const struct {
    const char* name;
    std::string reply;
    std::string title;
  } cases[] = {
      {"quoted", "\"Ledger Chat\"", "Ledger Chat"},
      {"curly quotes", "\u201cLedger Chat\u201d", "Ledger Chat"},
      {"quoted twice over", "'\"Ledger Chat\"'", "Ledger Chat"},
      {"an explanation on the next line", "Ledger Chat\nThis title sums up the request.", "Ledger Chat"},
      {"blank lines first", "\n\n  Ledger Chat  \n", "Ledger Chat"},
      {"7 MiB", huge, huge.substr(0, kTitleMaxBytes)},
      {"cut on a character boundary", accents, accents.substr(0, kTitleMaxBytes)},
      {"after closed <thinking>", "<thinking>A ledger.</thinking>\nLedger Chat", "Ledger Chat"},
      {"a tool call", kCallInContent, "New Conversation"},
      {"an API response", kApiEnvelope, "New Conversation"},
      {"a chatcmpl response", kChatCompletionEnvelope, "New Conversation"},
      {"tool-call markup", kCallInMarkup, "New Conversation"},
      {"a call after reasoning never closed",
       "<think>\nA ledger.\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}", "New Conversation"},
      {"after a stray closing tag", "The user keeps a ledger.</think>\nLedger Chat", "Ledger Chat"},
      {"after closed <think>", "<think>\nA ledger.\n</think>\n\nLedger Chat", "Ledger Chat"},
      {"a carriage return ends the line", "Ledger Chat\rThis title sums up the request.", "Ledger Chat"},
      {"a line separator ends the line", "Ledger Chat\u2028This title sums up the request.", "Ledger Chat"},
      {"control characters inside", "Ledger\tChat\x07\x1b", "Ledger Chat"},
      {"a tab and a bell between quotes", "\"\tLedger \x07 Chat\"", "Ledger Chat"},
      {"the same quoted title twice", "\"Ledger Chat\" \"Ledger Chat\"", "Ledger Chat"},
      {"quoted alternatives", "\u201cLedger Chat\u201d / \u201cLedger Notes\u201d", "Ledger Chat"},
      {"bold", "**Ledger Chat**", "Ledger Chat"},
      {"a lead-in line", "Here is a title:\n\nLedger Chat", "Ledger Chat"},
      {"a sentence of reasoning first",
       "Okay, the user keeps a ledger and wants help with it, so a short title fits.\nLedger Chat", "Ledger Chat"},
      {"only reasoning", "Okay, the user keeps a ledger and wants help with it, so a short title fits.",
       "New Conversation"},
      {"a JSON title", "{\n  \"title\": \"Ledger Chat\"\n}", "Ledger Chat"},
      {"fenced JSON title", "```json\n{\"title\": \"Ledger Chat\"}\n```", "Ledger Chat"},
      {"a two-backtick fence", "``json\nLedger Chat\n``", "Ledger Chat"},
      {"a two-backtick JSON fence", "``json\n{\"title\": \"Ledger Chat\"}\n``", "Ledger Chat"},
      {"a four-backtick fence", "````\nLedger Chat\n````", "Ledger Chat"},
      {"prose around the title", "Here is what I found.\n\nLedger Chat\n\nHope this helps!", "Ledger Chat"},
      {"prose and a fence", "Sure!\n```\nLedger Chat\n```", "Ledger Chat"},
      {"a sentence alone", "Tide tables for Brest.", "Tide tables for Brest."},
      {"after the Thinking... form", "Thinking...\nA ledger.\n...done thinking.\n\nLedger Chat", "Ledger Chat"},
      {"after escaped tags", "\\u003cthink\\u003eA ledger.\\u003c/think\\u003eLedger Chat", "Ledger Chat"},
      {"a call in another framework's form", R"({"function":"set_title","args":{"title":"Ledger Chat"}})",
       "New Conversation"},
      {"other JSON", "{\n  \"topic\": 3\n}", "New Conversation"},
      {"a lone bracket", "{", "New Conversation"},
      {"a row of dots", "...", "New Conversation"},
      // quotes inside the title are its own
      {"two quoted words", "\"Ledger\" and \"Chat\"", "\"Ledger\" and \"Chat\""},
      {"an apostrophe", "Bob's Ledger", "Bob's Ledger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_rules();
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"content", c.reply}});
    // A non-fatal check lets the remaining rows run after a mismatch, and the trace names the row
    // that failed.
    EXPECT_EQ(generate_conversation_title(engine(), "hello"), c.title);
  }
}

TEST_F(ChatMessage, OpenConversationIsTitledOnlyWhenItHadNoMessage) {
  server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"content", "Named"}});
  const int64_t conv = add_conversation();
  // The third field is false and the conversation already exists, so no title is asked for and the
  // phases start at "engine".
  ChatMessageRequest later{conv, "again", false, {}};
  auto start = begin_chat_message(db(), later);
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->created_conversation);
  std::vector<std::string> phases;
  // An outcome without a title tells the caller that the name did not change.
  EXPECT_EQ(finish(later, *start, &phases).title, std::nullopt);
  EXPECT_EQ(phases, (std::vector<std::string>{"engine", "reply"}));
  EXPECT_NE(title_of(conv), "Named");

  // By now the conversation holds the messages of the request above, yet it is titled: what
  // differs is the true in the third field, not the number of stored messages.
  ChatMessageRequest first{conv, "first", true, {}};
  EXPECT_EQ(finish(first, *begin_chat_message(db(), first)).title, "Named");
  EXPECT_EQ(title_of(conv), "Named");
}

TEST_F(ChatMessage, StoresTheRequestWithItsMarkersAndRowsOnlyForWrittenFilesOfTheProgram) {
  std::filesystem::create_directories("kelvarin_files");
  // Four bytes, which is the size expected in the attachment row at the end.
  std::ofstream("kelvarin_files/u1-a.png", std::ios::binary) << "PNG!";
  // This file does exist, so leaving it out has to come from its place outside kelvarin_files and
  // not from a failed lookup.
  std::ofstream("outside.txt") << "not ours";
  const int64_t conv = add_conversation();
  const int64_t artifact = *save_artifact(db(), conv, std::nullopt, std::string("web"), std::nullopt, "note", "Notes",
                                          std::string("one two"), std::nullopt, std::nullopt, std::nullopt);
  // Of the four attachments only the first gets a row. The second was not written, the third lies
  // outside the directory, and the fourth starts with the right directory name but climbs out of
  // it through "..", so comparing the start of the path would not be enough.
  ChatMessageRequest request{std::nullopt,
                             "look",
                             false,
                             {{"a.png", "kelvarin_files/u1-a.png", "image/png"},
                              {"gone.txt", "kelvarin_files/u2-gone.txt", "text/plain"},
                              {"outside.txt", "outside.txt", "text/plain"},
                              {"up.txt", "kelvarin_files/../outside.txt", "text/plain"}},
                             {artifact},
                             std::nullopt};
  auto start = begin_chat_message(db(), request);
  ASSERT_TRUE(start);
  // The text handed to the engine, the stored message and a separately built context must be the
  // same string, markers included. If they drifted apart, the history would show something other
  // than what the model was asked.
  EXPECT_EQ(start->request, *build_chat_message_context(db(), "look", {artifact}, std::nullopt));
  EXPECT_NE(start->request.find("[[ARTIFACT_REF:{\"id\":" + std::to_string(artifact)), std::string::npos)
      << start->request;
  auto messages = load_conversation_messages(db(), start->conversation_id);
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ((*messages)[0].content, start->request);
  // The dropped attachments cause no error: the message is stored and the list is merely shorter.
  ASSERT_EQ((*messages)[0].attachments.size(), 1u);
  EXPECT_EQ((*messages)[0].attachments[0].filename, "a.png");
  EXPECT_EQ((*messages)[0].attachments[0].file_path, "kelvarin_files/u1-a.png");
  EXPECT_EQ((*messages)[0].attachments[0].size, 4);
}

TEST_F(ChatMessage, FailedUserMessageStopsBeforeAnythingRuns) {
  // The given id has no row, so storing the message fails. The empty tables and the empty request
  // list show that no run was recorded and no model was called.
  ChatMessageRequest request{int64_t{987654321}, "hi", false, {}};  // no such conversation
  auto start = begin_chat_message(db(), request);
  ASSERT_FALSE(start);
  EXPECT_EQ(count("messages"), 0);
  EXPECT_EQ(count("execution_runs"), 0);
  EXPECT_TRUE(chats().empty());
}

// The run row is written with the message, before the title: a stop while the title model is
// asked ends it "failed", as ended by the program or cancelled by the user.
TEST_F(ChatMessage, AStopDuringTheTitleLeavesAFailedRun) {
  struct Case {
    const char* name;
    // Set while the stop is requested; it decides which of the two error texts the run ends with.
    bool quitting;
    const char* error;
  };
  const Case cases[] = {
      {"cancelled by the user", false, kCancelledRunError},
      {"the program stops", true, kInterruptedRunError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server holds the title reply back, which keeps the job waiting at a known point until
    // the stop arrives. The rule serves one request, so each case adds its own.
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"hold", true}, {"times", 1}});
    ChatMessageRequest request{std::nullopt, "hi", false, {}};
    auto start = begin_chat_message(db(), request);
    ASSERT_TRUE(start) << start.error().to_string();
    // The row is read before the second step is called, which proves that the first step wrote it.
    auto run = get_execution_run(db(), start->run_id);
    ASSERT_TRUE(run && *run);
    EXPECT_EQ((*run)->status, "running");

    std::stop_source stop;
    // Earlier cases have left requests on the server, so arrival of the new one is seen as a rise
    // above this count.
    const size_t asked = chats().size();
    // The job blocks on the held reply, so it needs its own thread while this one waits for the
    // request and then stops it. The lambda borrows request, start and stop by reference;
    // finished.get() below ends the job before they go out of scope.
    auto finished = std::async(std::launch::async, [&] {
      return finish_chat_message(
          engine(), request, *start, [](std::string_view) {}, stop.get_token());
    });
    while (chats().size() == asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The flag has to be set before the stop. In the other order the job could wake while it is
    // still false and record a cancellation by the user.
    set_program_quitting(c.quitting);
    stop.request_stop();
    auto outcome = finished.get();
    // Cleared only after the job has ended, so the job sees the right value and the flag does not
    // leak into the next case or test.
    set_program_quitting(false);
    server_.release();

    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), c.error);
    run = get_execution_run(db(), start->run_id);
    ASSERT_TRUE(run && *run);
    EXPECT_EQ((*run)->status, "failed");
    EXPECT_EQ((*run)->error_message, c.error);
    // Exactly one more request than before: the one for the title.
    EXPECT_EQ(chats().size(), asked + 1);  // the engine never ran
  }
}

TEST_F(ChatMessage, ModelServerDownGivesTheGuideAsTheStoredReply) {
  use_dead_server();
  ChatMessageRequest request{std::nullopt, "hi", false, {}};
  auto start = begin_chat_message(db(), request);
  ASSERT_TRUE(start);
  // The helper reports an error as a test failure, so an unreachable server has to count as a
  // finished message whose reply explains the problem.
  finish(request, *start);
  auto messages = load_conversation_messages(db(), start->conversation_id);
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_NE((*messages)[1].content.find("Model backend unavailable"), std::string::npos) << (*messages)[1].content;
  // The title call failed too, and the placeholder stays without disturbing the reply.
  EXPECT_EQ(title_of(start->conversation_id), "New Conversation");
}

}  // namespace

// The selected artifacts and work item become marker lines after the text; one that has gone since
// it was selected is left out.
TEST_F(ChatMessage, ContextCarriesTheSelectionsThatStillExist) {
  const int64_t conv = *create_conversation(db(), "c");
  const int64_t artifact = *save_artifact(db(), conv, std::nullopt, std::string("web"), std::nullopt, "note", "Notes",
                                          std::string("one two"), std::nullopt, std::nullopt, std::nullopt);
  const int64_t item = *create_work_item(db(), conv, "Task", std::nullopt, "queued", "summary", std::nullopt, "do it",
                                         std::nullopt, std::nullopt);
  // The expected texts stop right after the id, so the test fixes the heading, the marker and its
  // first key, and leaves open what the marker carries after that.
  const std::string artifact_ref = "ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{\"id\":" + std::to_string(artifact);
  const std::string item_ref = "WORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":" + std::to_string(item);
  const struct {
    const char* name;
    std::vector<int64_t> artifacts;
    std::optional<int64_t> item;
    std::vector<std::string> parts;  // in this order after "hi"
  } cases[] = {
      {"nothing selected", {}, std::nullopt, {}},
      {"only gone selections", {999}, 998, {}},
      {"an artifact and a gone one", {artifact, 999}, std::nullopt, {artifact_ref}},
      {"both kinds", {artifact}, item, {artifact_ref, item_ref}},
  };
  for (const auto& c : cases) {
    auto context = build_chat_message_context(db(), "hi", c.artifacts, c.item);
    ASSERT_TRUE(context) << c.name << ": " << context.error().to_string();
    // With nothing left to refer to, the text must come back unchanged, without a heading or
    // trailing blank lines. This holds for ids that no longer exist as well as for an empty
    // selection.
    if (c.parts.empty()) {
      EXPECT_EQ(*context, "hi") << c.name;
      continue;
    }
    size_t at = 0;
    // rfind from position 0 can match only at the start, so this asks whether the context begins
    // with the typed text and a blank line.
    EXPECT_EQ(context->rfind("hi\n\n", 0), 0u) << c.name << ": " << *context;
    for (const auto& part : c.parts) {
      // Each search starts where the previous part was found, which checks the order as well: with
      // both kinds, the artifact section must come before the work item's.
      at = context->find(part, at);
      ASSERT_NE(at, std::string::npos) << c.name << ": " << *context;
    }
    // Gone selections (999, 998) are left out: only the references listed.
    EXPECT_EQ(kelvarin::testing::occurrences(*context, "_REF:{"), c.parts.size()) << c.name << ": " << *context;
  }
}
