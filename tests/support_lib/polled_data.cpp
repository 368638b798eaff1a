/*
 * Fills the database with generated rows in the amounts a shape asks for, one INSERT per table fed
 * by a recursive counter. No id is looked up: a row's id is its table's base plus i, and the ids
 * it refers to come from dividing the same i by the number of rows per parent. The ids returned at
 * the end repeat that arithmetic, so a change to a base or a division in the SQL must be made
 * there too.
 */
#include "support_lib/polled_data.h"

#include <algorithm>
#include <string>

#include "db/sqlite.h"

namespace kelvarin::testing {

namespace {

// Id ranges per table, far apart so that no two tables share an id.
constexpr int64_t kConversationBase = 1'000'000'000'000;
constexpr int64_t kMessageBase = 2'000'000'000'000;
constexpr int64_t kRunBase = 3'000'000'000'000;
constexpr int64_t kEventBase = 4'000'000'000'000;
constexpr int64_t kArtifactBase = 5'000'000'000'000;
constexpr int64_t kWorkItemBase = 6'000'000'000'000;
constexpr int64_t kAttachmentBase = 7'000'000'000'000;
constexpr int64_t kWorkflowBase = 8'000'000'000'000;
// From kWorkflowBase on the bases are only 100'000'000'000 apart, a tenth of the gap between the
// tables above, which limits how many rows fit before the next range.
constexpr int64_t kStepBase = 8'100'000'000'000;
constexpr int64_t kWorkflowRunBase = 8'200'000'000'000;
constexpr int64_t kStepRunBase = 8'300'000'000'000;

// Rows numbered 0..count-1; each statement reads the number as i. Times grow with i, one second a
// row, so that every ordered read has a definite answer.
std::string numbered(int64_t count, const std::string& insert) {
  // A count of 3 gives i < 2 and so the rows 0, 1 and 2. Row 0 comes out before any limit is
  // tested, so a count of 0 would still insert one row; the caller has to skip it.
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) +
         ") " + insert;
}

// The argument is an SQL expression, not a number: at("i") in row 75 adds '+75 seconds' and gives
// 2026-01-01 00:01:15.
std::string at(const std::string& seconds) { return "datetime('2026-01-01', '+' || (" + seconds + ") || ' seconds')"; }

}  // namespace

// The ids are worked out, not read back, so they name real rows only where the shape's counts for
// those tables are positive. They are also fixed, so a second fill of the same database would
// repeat them.
Result<PolledDataIds> fill_polled_data(const DbHandle& db, const PolledDataShape& s) {
  const int64_t messages = s.conversations * s.messages_per_conversation;
  const int64_t runs = s.conversations * s.runs_per_conversation;
  const int64_t events = runs * s.events_per_run;
  // An artifact's conversation is found through its run. With 2 artifacts per run and 3 runs per
  // conversation, artifact 7 belongs to run 7 / 2 = 3 and so to conversation 3 / 3 = 1.
  const int64_t artifacts = runs * s.artifacts_per_run;
  const int64_t work_items = s.conversations * s.work_items_per_conversation;
  // Zero turns attachments off and keeps the division from failing. Otherwise it rounds down: 10
  // messages with every 3rd give 3 attachments, on messages 0, 3 and 6.
  const int64_t attachments = s.attachment_every_nth_message > 0 ? messages / s.attachment_every_nth_message : 0;
  const int64_t steps = s.workflows * s.steps_per_workflow;
  const int64_t workflow_runs = s.workflows * s.runs_per_workflow;
  // Each workflow run gets one row per step of its own workflow. With 3 steps and 2 runs per
  // workflow, step run 8 belongs to workflow run 8 / 3 = 2 and to step 8 / 6 * 3 + 8 % 3 = 5, both
  // of workflow 1.
  const int64_t step_runs = workflow_runs * s.steps_per_workflow;
  const auto n = [](int64_t v) { return std::to_string(v); };

  // Parents come before the rows that refer to them, so references hold as each statement runs;
  // keep that order when adding a table.
  const std::vector<std::pair<int64_t, std::string>> statements = {
      {s.conversations, "INSERT INTO conversations (id, title, created_at, updated_at) SELECT " + n(kConversationBase) +
                            " + i, 'Conversation ' || i, " + at("i") + ", " + at("i") + " FROM n"},
      {messages, "INSERT INTO messages (id, conversation_id, role, content, created_at) SELECT " + n(kMessageBase) +
                     " + i, " + n(kConversationBase) + " + i / " + n(s.messages_per_conversation) +
                     ", CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END, "
                     "'A message of ordinary length, about as long as a short reply in a chat.', " +
                     at("i") + " FROM n"},
      {attachments, "INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) SELECT " +
                        n(kAttachmentBase) + " + i, " + n(kMessageBase) + " + i * " +
                        n(s.attachment_every_nth_message) +
                        ", 'note.txt', 'kelvarin_files/note.txt', 'text/plain', 10 FROM n"},
      {runs,
       "INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, started_at) SELECT " +
           n(kRunBase) + " + i, " + n(kConversationBase) + " + i / " + n(s.runs_per_conversation) +
           ", 'a question', 'completed', 'a reply', " + at("i") + " FROM n"},
      {events,
       "INSERT INTO execution_events (id, run_id, sequence, event_type, status, message, details, created_at) SELECT " +
           n(kEventBase) + " + i, " + n(kRunBase) + " + i / " + n(s.events_per_run) + ", i % " + n(s.events_per_run) +
           ", 'step', 'completed', 'a step of the run', '{\"k\":1}', " + at("i") + " FROM n"},
      {artifacts,
       "INSERT INTO artifacts (id, conversation_id, execution_run_id, kind, label, content, created_at) SELECT " +
           n(kArtifactBase) + " + i, " + n(kConversationBase) + " + (i / " + n(s.artifacts_per_run) + ") / " +
           n(s.runs_per_conversation) + ", " + n(kRunBase) + " + i / " + n(s.artifacts_per_run) +
           ", 'note', 'a label', 'content', " + at("i") + " FROM n"},
      {work_items, "INSERT INTO work_items (id, conversation_id, title, prompt, created_at, updated_at) SELECT " +
                       n(kWorkItemBase) + " + i, " + n(kConversationBase) + " + i / " +
                       n(s.work_items_per_conversation) + ", 'a task', 'do it', " + at("i") + ", " + at("i") +
                       " FROM n"},
      {s.workflows, "INSERT INTO workflows (id, name, created_at, updated_at) SELECT " + n(kWorkflowBase) +
                        " + i, 'Workflow ' || i, " + at("i") + ", " + at("i") + " FROM n"},
      {steps, "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt) SELECT " + n(kStepBase) +
                  " + i, " + n(kWorkflowBase) + " + i / " + n(s.steps_per_workflow) + ", i % " +
                  n(s.steps_per_workflow) + " + 1, 'Step', 'do it' FROM n"},
      {workflow_runs, "INSERT INTO workflow_runs (id, workflow_id, conversation_id, status, created_at) SELECT " +
                          n(kWorkflowRunBase) + " + i, " + n(kWorkflowBase) + " + i / " + n(s.runs_per_workflow) +
                          ", " + n(kConversationBase) + " + i % " + n(s.conversations) + ", 'completed', " + at("i") +
                          " FROM n"},
      {step_runs, "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status) SELECT " +
                      n(kStepRunBase) + " + i, " + n(kWorkflowRunBase) + " + i / " + n(s.steps_per_workflow) + ", " +
                      n(kStepBase) + " + (i / " + n(s.steps_per_workflow * s.runs_per_workflow) + ") * " +
                      n(s.steps_per_workflow) + " + i % " + n(s.steps_per_workflow) + ", i % " +
                      n(s.steps_per_workflow) + " + 1, 'completed' FROM n"},
  };

  auto filled = db.pool->with([&](db::Connection& c) {
    // One transaction around all the inserts lets SQLite commit once instead of once per table.
    return c.transaction([&]() -> Result<void> {
      for (const auto& [count, insert] : statements) {
        if (count <= 0) continue;
        if (auto r = c.execute(numbered(count, insert)); !r) return fail(r.error());
      }
      return {};
    });
  });
  if (!filled) return fail(filled.error());

  PolledDataIds ids;
  const int64_t middle = s.conversations / 2;
  ids.conversation = kConversationBase + middle;
  // The last run of the middle conversation, which has its latest start time: with 5 conversations
  // of 4 runs, middle is 2 and the run is 2 * 4 + 4 - 1 = 11.
  ids.run = kRunBase + middle * s.runs_per_conversation + s.runs_per_conversation - 1;
  // The conversation's first message with an attachment (every nth message has one).
  const int64_t first = middle * s.messages_per_conversation;
  // At least 1, so the division below is defined without attachments; the message is then simply
  // the conversation's first.
  const int64_t nth = std::max<int64_t>(s.attachment_every_nth_message, 1);
  // Rounds up to a multiple of nth: first 20 and nth 3 give 22 / 3 * 3 = 21. This stays inside the
  // conversation as long as nth is no larger than messages_per_conversation.
  ids.message = kMessageBase + (first + nth - 1) / nth * nth;
  ids.workflow = kWorkflowBase + s.workflows / 2;
  ids.workflow_run = kWorkflowRunBase + (s.workflows / 2) * s.runs_per_workflow + s.runs_per_workflow - 1;
  return ids;
}

}  // namespace kelvarin::testing
