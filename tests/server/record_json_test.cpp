// The records' JSON: every id (a key "id" or ending in "_id") is decimal text that keeps all 64
// bits, an absent optional id is null, and lists keep their order.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/api/record_json.h"

namespace kelvarin::server {
namespace {

constexpr int64_t kBig = INT64_MAX;

// The keys of `j` that name ids, with their values, at any depth.
void collect_ids(const Json& j, const std::string& at, std::vector<std::pair<std::string, Json>>& out) {
  if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i) collect_ids(j[i], at + "[" + std::to_string(i) + "]", out);
  } else if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      if (key == "id" || (key.size() > 3 && key.ends_with("_id"))) out.emplace_back(at + "." + key, value);
      collect_ids(value, at + "." + key, out);
    }
  }
}

TEST(RecordJson, IdsAreDecimalText) {
  Message message{.id = kBig, .conversation_id = kBig, .role = "user"};
  message.attachments = {Attachment{.id = kBig, .message_id = kBig}, Attachment{.id = kBig - 1, .message_id = kBig}};
  Supervisor supervisor{.id = kBig};
  supervisor.verification_agent_id = kBig;
  const std::vector<std::pair<std::string, Json>> records = {
      {"conversation", to_json(Conversation{.id = kBig})},
      {"message", to_json(message)},
      {"artifact", to_json(Artifact{.id = kBig, .conversation_id = kBig, .execution_run_id = kBig})},
      {"work item", to_json(WorkItem{.id = kBig, .conversation_id = kBig})},
      {"execution run", to_json(ExecutionRun{.id = kBig, .conversation_id = kBig})},
      {"execution event", to_json(ExecutionEvent{.id = kBig, .run_id = kBig})},
      {"supervisor", to_json(supervisor)},
      {"tool owner", to_json(ToolOwner{.supervisor = supervisor, .agent_name = "Desktop Agent"})},
      {"planner", to_json(Planner{.id = kBig})},
      {"agent", to_json(AgentInfo{.id = kBig})},
      {"tool", to_json(Tool{.id = kBig})},
      {"tool test case", to_json(ToolTestCase{.id = kBig, .tool_id = kBig})},
      {"version", to_json(VersionSummary{.id = kBig})},
      {"workflow", to_json(Workflow{.id = kBig})},
      {"workflow step", to_json(WorkflowStep{.id = kBig, .workflow_id = kBig})},
      {"workflow run", to_json(WorkflowRun{.id = kBig, .workflow_id = kBig, .conversation_id = kBig})},
      {"workflow step run",
       to_json(
           WorkflowStepRun{.id = kBig, .workflow_run_id = kBig, .workflow_step_id = kBig, .execution_run_id = kBig})},
  };
  for (const auto& [what, json] : records) {
    std::vector<std::pair<std::string, Json>> ids;
    collect_ids(json, what, ids);
    EXPECT_FALSE(ids.empty()) << what;
    for (const auto& [path, value] : ids) {
      ASSERT_TRUE(value.is_string()) << path << " = " << value.dump();
      EXPECT_EQ(value.get<std::string>().substr(0, 17), "92233720368547758") << path;
    }
  }
  EXPECT_EQ(to_json(message)["attachments"][1]["id"], std::to_string(kBig - 1));

  // Absent optional ids and texts are null, not 0 or "".
  const Json bare = to_json(Artifact{.id = 1, .conversation_id = 2});
  EXPECT_TRUE(bare["execution_run_id"].is_null());
  EXPECT_TRUE(bare["file_path"].is_null());
  EXPECT_TRUE(to_json(Supervisor{})["verification_agent_id"].is_null());
  EXPECT_TRUE(to_json(ExecutionRun{})["conversation_id"].is_null());
}

// The desktop session as the page reads it: what it shows, never the allowlist or the input the
// approval covers; a session that has not started has no start time.
TEST(RecordJson, ComputerSupervisionKeys) {
  ComputerSupervision session;
  session.allowlist = {"example.com"};
  session.pending_input = R"({"x":1})";
  Json j = to_json(session);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"action_count", "approval_state", "max_actions", "mode", "pending_action",
                                            "pending_domain", "pending_token", "pending_tool", "session_note",
                                            "session_started_at", "session_state", "session_timeout_ms"}));
  EXPECT_TRUE(j["session_started_at"].is_null());
  session.session_started_at = "2026-01-02T03:04:05Z";
  EXPECT_EQ(to_json(session)["session_started_at"], "2026-01-02T03:04:05Z");
}

// The side list's exact text: key order, ids as text, titles escaped, times as stored.
TEST(RecordJson, ConversationListText) {
  const std::vector<Conversation> list = {
      {.id = kBig, .title = "Plans \"Q3\" \u00e9t\u00e9", .created_at = "2026-03-14 13:11:34"},
      {.id = 1, .title = "", .created_at = "2026-03-14 13:11:34.250"},
  };
  EXPECT_EQ(to_compact(to_json(list)),
            "[{\"id\":\"9223372036854775807\",\"title\":\"Plans \\\"Q3\\\" \u00e9t\u00e9\","
            "\"created_at\":\"2026-03-14 13:11:34\"},"
            "{\"id\":\"1\",\"title\":\"\",\"created_at\":\"2026-03-14 13:11:34.250\"}]");
  EXPECT_EQ(to_compact(to_json(std::vector<Conversation>{})), "[]");
}

// The streamed lists are written without a tree: their text is byte for byte the tree's compact
// text, for the rows that differ most in how they are escaped and what they leave empty.
TEST(RecordJson, StreamedTextIsTheTreeText) {
  const std::string odd = "\u00e9t\u00e9 \U0001F600 \"q\" \\ \n\t\x01 \xff end";
  const std::vector<Conversation> conversations = {
      {},
      {.id = kBig, .title = odd, .created_at = "2026-03-14 13:11:34.250"},
      {.id = INT64_MIN, .title = "", .created_at = ""},
  };
  Message with_files{.id = kBig, .conversation_id = 3, .role = "assistant", .content = odd, .hide_evidence = true};
  with_files.attachments = {
      Attachment{.id = kBig, .message_id = kBig, .filename = odd, .size = INT64_MAX},
      Attachment{.id = 1, .message_id = kBig, .content_type = "image/png", .size = 0},
  };
  const std::vector<Message> messages = {{}, with_files, {.id = 2, .role = "user", .content = ""}};
  ExecutionEvent full{.id = kBig, .run_id = kBig, .sequence = -1, .event_type = odd, .status = "ok"};
  full.domain = "desktop";
  full.step_text = odd;
  full.tool_name = "";
  full.model = "m";
  full.message = odd;
  full.details = R"({"x":[1,2]})";
  full.created_at = "2026-03-14 13:11:34";
  const std::vector<ExecutionEvent> events = {{}, full};

  auto same = [](const auto& rows, auto write, const char* what) {
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string text;
      write(text, rows[i]);
      EXPECT_EQ(text, to_compact(to_json(rows[i]))) << what << " row " << i;
    }
  };
  same(conversations, write_conversation_json, "conversation");
  same(messages, write_message_json, "message");
  same(events, write_execution_event_json, "execution event");
  // The text is what the page parses: a null optional is null, not left out.
  EXPECT_TRUE(Json::parse(to_compact(to_json(events[0])))["details"].is_null());
}

}  // namespace
}  // namespace kelvarin::server
