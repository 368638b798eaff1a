/*
 * Turns database rows into records, one decoder per record type. Each decoder names its fields
 * through KELVARIN_FIELD, which calls a row_field reader and returns the first error, so a failed
 * row yields no partial record. Readers find columns by name, so a query may select them in any
 * order but must include each one not guarded by row.has. They check the storage class before
 * reading, so a value of the wrong type is an error instead of a silent conversion. The choice of
 * reader also decides what NULL means: an error, a zero or empty value, or an empty optional.
 */
#include "backend/row_decoders.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "records/datetime_text.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kelvarin {

namespace {

using Storage = db::Row::Storage;

const char* storage_name(Storage s) {
  switch (s) {
    case Storage::kInteger:
      return "INTEGER";
    case Storage::kReal:
      return "REAL";
    case Storage::kText:
      return "TEXT";
    case Storage::kBlob:
      return "BLOB";
    case Storage::kNull:
      return "NULL";
  }
  return "NULL";
}

// The unexpected value converts to a Result of whatever type the calling reader returns.
tl::unexpected<Error> not_found(std::string_view name) { return fail(fmt::format("column not found: {}", name)); }

tl::unexpected<Error> decode_error(std::string_view name, std::string_view cause) {
  return fail(fmt::format("error decoding column \"{}\": {}", name, cause));
}

tl::unexpected<Error> mismatch(std::string_view name, std::string_view expected, Storage found) {
  return decode_error(name, fmt::format("mismatched types; expected {}, found {}", expected, storage_name(found)));
}

// Column index by name, or the not-found error.
Result<int> column(const db::Row& row, std::string_view name) {
  // A negative index means the row has no such column, which is an error distinct from a NULL
  // value.
  const int i = row.index(name);
  if (i < 0) return not_found(name);
  return i;
}

// Years 1 to 9999 in Unix seconds: beyond them the text form no longer holds.
constexpr int64_t kFirstUnixSecond = -62135596800LL;
constexpr int64_t kLastUnixSecond = 253402300799LL;

// Unix time (seconds and milliseconds) as "YYYY-MM-DD HH:MM:SS[.mmm]".
DateTime format_unix(int64_t seconds, int millis) {
  std::string out = datetime_text::format(seconds);
  // Milliseconds are padded to three digits, so 5 gives ".005"; zero leaves the fraction off.
  if (millis > 0) out += fmt::format(".{:03}", millis);
  return out;
}

std::optional<DateTime> from_julian_day(double jd) {
  // NaN must be stopped here: it compares false with both bounds below and would reach the integer
  // cast.
  if (!std::isfinite(jd)) return std::nullopt;
  // Julian day 2440587.5 is the Unix epoch, and a day has 86400000 ms. 2440588.0 is half a day
  // later: 43200000 ms, or 1970-01-01 12:00:00. Rounding to a whole millisecond absorbs the error
  // of the fraction held in a double.
  const double unix_ms = std::round((jd - 2440587.5) * 86400000.0);
  // The range is checked while the value is still a double, since casting one that does not fit
  // int64_t is undefined. The upper bound adds 999 so that the last second keeps its milliseconds.
  if (unix_ms < kFirstUnixSecond * 1000.0 || unix_ms > kLastUnixSecond * 1000.0 + 999.0) return std::nullopt;
  const auto total = static_cast<int64_t>(unix_ms);
  int64_t secs = total / 1000;
  int64_t ms = total % 1000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1500 ms,
  // secs is -1 and ms -500; the adjustment makes them -2 and 500, which reads as 23:59:58.500 on
  // the day before the epoch.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  return format_unix(secs, static_cast<int>(ms));
}

}  // namespace

namespace row_field {

// Unlike i64, this refuses NULL, so a row without an id cannot pass as record 0.
Result<int64_t> id(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  const Storage s = row.storage(*i);
  if (s == Storage::kNull) return decode_error(name, "unexpected null; the row has no id");
  // The check is on how the value is stored: a TEXT "7" or a REAL 7.0 is refused too.
  if (s != Storage::kInteger) return mismatch(name, "INTEGER", s);
  return row.i64(*i);
}

// Keeps NULL apart from 0, for references that may be absent.
Result<std::optional<int64_t>> opt_i64(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  const Storage s = row.storage(*i);
  if (s == Storage::kNull) return std::optional<int64_t>();
  if (s != Storage::kInteger) return mismatch(name, "INTEGER", s);
  return std::optional<int64_t>(row.i64(*i));
}

// NULL reads as 0, so a caller that must tell the two apart needs opt_i64.
Result<int64_t> i64(const db::Row& row, std::string_view name) {
  auto v = opt_i64(row, name);
  if (!v) return fail(v.error());
  return v->value_or(0);
}

Result<int32_t> i32(const db::Row& row, std::string_view name) {
  auto v = i64(row, name);
  if (!v) return fail(v.error());
  // Checked before the narrowing cast: 2147483648, one past the maximum, is an error and does not
  // wrap.
  if (*v < INT32_MIN || *v > INT32_MAX)
    return decode_error(name, fmt::format("value {} is out of range for a 32-bit integer", *v));
  return static_cast<int32_t>(*v);
}

Result<bool> boolean(const db::Row& row, std::string_view name) {
  auto v = i64(row, name);
  if (!v) return fail(v.error());
  // Any nonzero integer is true; NULL has already become 0 and reads as false.
  return *v != 0;
}

Result<std::optional<std::string>> opt_text(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  const Storage s = row.storage(*i);
  if (s == Storage::kNull) return std::optional<std::string>();
  if (s != Storage::kText) return mismatch(name, "TEXT", s);
  std::string value = row.text(*i);
  // SQLite does not verify that stored text is valid UTF-8, so it is checked here before it enters
  // a record.
  if (!text::is_valid_utf8(value)) return decode_error(name, "invalid UTF-8");
  return std::optional<std::string>(std::move(value));
}

Result<std::string> text(const db::Row& row, std::string_view name) {
  auto v = opt_text(row, name);
  if (!v) return fail(v.error());
  // NULL and an empty string both come out empty; opt_text keeps them apart.
  return v->value_or(std::string());
}

// Accepts the three forms in which SQLite date values are kept, and the storage class alone picks
// the meaning: INTEGER is Unix seconds, REAL a Julian day, TEXT a written date. The integer
// 1700000000 is thus a moment in 2023, while the real 1700000000.0 is a Julian day far out of
// range.
Result<std::optional<DateTime>> opt_datetime(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  switch (row.storage(*i)) {
    case Storage::kNull:
      return std::optional<DateTime>();
    case Storage::kInteger: {
      const int64_t secs = row.i64(*i);
      // The same limits as for Julian days, checked before formatting.
      if (secs < kFirstUnixSecond || secs > kLastUnixSecond) return decode_error(name, "timestamp out of range");
      return std::optional<DateTime>(format_unix(secs, 0));
    }
    case Storage::kReal: {
      auto v = from_julian_day(row.f64(*i));
      if (!v) return decode_error(name, "Julian day out of range");
      return std::optional<DateTime>(std::move(*v));
    }
    case Storage::kText: {
      const std::string_view t = row.text_view(*i);
      auto v = parse_datetime_text(t);
      // This text has not passed the UTF-8 check that opt_text makes, so it goes through
      // sanitize_utf8 before it enters the error message.
      if (!v) return decode_error(name, fmt::format("invalid date and time: {}", text::sanitize_utf8(t)));
      return std::optional<DateTime>(std::move(*v));
    }
    case Storage::kBlob:
      return mismatch(name, "DATETIME", Storage::kBlob);
  }
  // The cases above all return; this covers a storage value outside the enum.
  return mismatch(name, "DATETIME", Storage::kBlob);
}

Result<DateTime> datetime(const db::Row& row, std::string_view name) {
  auto v = opt_datetime(row, name);
  if (!v) return fail(v.error());
  // A required time has no neutral value to stand in for NULL, so NULL is an error here, unlike in
  // i64 or text.
  if (!*v) return decode_error(name, "unexpected null");
  return std::move(**v);
}

}  // namespace row_field

// Reads one field or returns its error from the enclosing decoder.
#define KELVARIN_FIELD(record, field, reader)            \
  do {                                                   \
    auto value_ = row_field::reader(row, #field);        \
    if (!value_) return fail(std::move(value_.error())); \
    record.field = std::move(*value_);                   \
  } while (0)

namespace {

// The columns planners and supervisors share.
template <class Record>
Result<void> read_workshop_columns(const db::Row& row, Record& r) {
  // The macro's second argument is both the record's member and the column name, and the third is
  // the reader. Renaming a member therefore also changes the column looked up, and the queries
  // must follow.
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, name, text);
  KELVARIN_FIELD(r, description, opt_text);
  KELVARIN_FIELD(r, instructions, opt_text);
  KELVARIN_FIELD(r, model, opt_text);
  KELVARIN_FIELD(r, domain, text);
  KELVARIN_FIELD(r, version, opt_text);
  KELVARIN_FIELD(r, code, opt_text);
  return {};
}

}  // namespace

Result<Planner> read_planner_row(const db::Row& row) {
  Planner r;
  if (auto read = read_workshop_columns(row, r); !read) return fail(std::move(read.error()));
  return r;
}

Result<Supervisor> read_supervisor_row(const db::Row& row) {
  Supervisor r;
  if (auto read = read_workshop_columns(row, r); !read) return fail(std::move(read.error()));
  // Older queries do not select the routing flags; a missing column reads as its default.
  if (row.has("bypass_synthesizer")) KELVARIN_FIELD(r, bypass_synthesizer, boolean);
  // From here to report_style there is no has() guard, so a query that leaves out one of these
  // columns fails, while a NULL routing_priority reads as 0.
  KELVARIN_FIELD(r, fast_path_keywords, opt_text);
  KELVARIN_FIELD(r, verification_agent_id, opt_i64);
  KELVARIN_FIELD(r, routing_priority, i32);
  KELVARIN_FIELD(r, hide_evidence, boolean);
  KELVARIN_FIELD(r, report_style, opt_text);
  // The guard covers a missing column; one that is selected but NULL still goes through the reader
  // and becomes false. The macro's do/while form makes it a single statement, so it can follow an
  // if without braces.
  if (row.has("skip_fast_path_if_artifacts")) KELVARIN_FIELD(r, skip_fast_path_if_artifacts, boolean);
  if (row.has("artifact_fast_path_keywords")) KELVARIN_FIELD(r, artifact_fast_path_keywords, opt_text);
  return r;
}

Result<ToolTestCase> read_tool_test_case_row(const db::Row& row) {
  ToolTestCase r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, tool_id, i64);
  KELVARIN_FIELD(r, name, text);
  KELVARIN_FIELD(r, input, text);
  KELVARIN_FIELD(r, expected_substring, opt_text);
  KELVARIN_FIELD(r, last_status, opt_text);
  KELVARIN_FIELD(r, last_output, opt_text);
  // The three times of a test case are read as plain text, so their form is not checked as a
  // datetime column's would be.
  KELVARIN_FIELD(r, last_run_at, opt_text);
  KELVARIN_FIELD(r, created_at, text);
  KELVARIN_FIELD(r, updated_at, text);
  return r;
}

Result<VersionSummary> read_version_summary_row(const db::Row& row) {
  VersionSummary r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, version_tag, text);
  KELVARIN_FIELD(r, changelog, opt_text);
  // A NULL or unreadable time fails the whole row, and a list read through query_all fails with
  // it.
  KELVARIN_FIELD(r, created_at, datetime);
  return r;
}

Result<Workflow> read_workflow_row(const db::Row& row) {
  Workflow r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, name, text);
  KELVARIN_FIELD(r, description, opt_text);
  KELVARIN_FIELD(r, trigger_type, text);
  // The configuration stays raw text; its contents are not parsed here.
  KELVARIN_FIELD(r, trigger_config, opt_text);
  KELVARIN_FIELD(r, status, text);
  KELVARIN_FIELD(r, created_at, datetime);
  KELVARIN_FIELD(r, updated_at, datetime);
  return r;
}

Result<WorkflowStep> read_workflow_step_row(const db::Row& row) {
  WorkflowStep r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, workflow_id, i64);
  KELVARIN_FIELD(r, step_order, i64);
  KELVARIN_FIELD(r, name, text);
  KELVARIN_FIELD(r, prompt, text);
  // A NULL flag reads as false, so such a step comes out disabled.
  KELVARIN_FIELD(r, enabled, boolean);
  KELVARIN_FIELD(r, created_at, datetime);
  KELVARIN_FIELD(r, updated_at, datetime);
  return r;
}

Result<Conversation> read_conversation_row(const db::Row& row) {
  Conversation r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, title, text);
  KELVARIN_FIELD(r, created_at, datetime);
  return r;
}

Result<Attachment> read_attachment_row(const db::Row& row) {
  Attachment r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, message_id, i64);
  KELVARIN_FIELD(r, filename, text);
  KELVARIN_FIELD(r, file_path, text);
  KELVARIN_FIELD(r, content_type, text);
  // A NULL size becomes 0 and cannot be told from an empty file.
  KELVARIN_FIELD(r, size, i64);
  return r;
}

Result<Artifact> read_artifact_row(const db::Row& row) {
  Artifact r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, conversation_id, i64);
  // The run is optional and stays empty on NULL, whereas a NULL conversation_id above would read
  // as 0.
  KELVARIN_FIELD(r, execution_run_id, opt_i64);
  KELVARIN_FIELD(r, domain, opt_text);
  KELVARIN_FIELD(r, step_text, opt_text);
  KELVARIN_FIELD(r, kind, text);
  KELVARIN_FIELD(r, label, text);
  KELVARIN_FIELD(r, content, opt_text);
  KELVARIN_FIELD(r, file_path, opt_text);
  KELVARIN_FIELD(r, content_type, opt_text);
  KELVARIN_FIELD(r, metadata_json, opt_text);
  KELVARIN_FIELD(r, created_at, datetime);
  return r;
}

Result<WorkItem> read_work_item_row(const db::Row& row) {
  WorkItem r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, conversation_id, i64);
  KELVARIN_FIELD(r, title, text);
  KELVARIN_FIELD(r, brief, opt_text);
  KELVARIN_FIELD(r, status, text);
  KELVARIN_FIELD(r, surface_kind, text);
  KELVARIN_FIELD(r, assigned_domain, opt_text);
  KELVARIN_FIELD(r, prompt, text);
  // The JSON columns are checked as UTF-8 text but not as JSON; whoever uses them must handle
  // malformed content.
  KELVARIN_FIELD(r, source_artifact_ids_json, opt_text);
  KELVARIN_FIELD(r, metadata_json, opt_text);
  KELVARIN_FIELD(r, created_at, datetime);
  KELVARIN_FIELD(r, updated_at, datetime);
  return r;
}

Result<ExecutionRun> read_execution_run_row(const db::Row& row) {
  ExecutionRun r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, conversation_id, opt_i64);
  KELVARIN_FIELD(r, user_query, text);
  KELVARIN_FIELD(r, status, text);
  KELVARIN_FIELD(r, final_response, opt_text);
  KELVARIN_FIELD(r, error_message, opt_text);
  KELVARIN_FIELD(r, started_at, datetime);
  // The finish time may be NULL, but the start time may not.
  KELVARIN_FIELD(r, finished_at, opt_datetime);
  return r;
}

Result<ExecutionEvent> read_execution_event_row(const db::Row& row) {
  ExecutionEvent r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, run_id, i64);
  // The sequence is copied as stored; the order of events is up to the query.
  KELVARIN_FIELD(r, sequence, i64);
  KELVARIN_FIELD(r, event_type, text);
  KELVARIN_FIELD(r, status, text);
  KELVARIN_FIELD(r, domain, opt_text);
  KELVARIN_FIELD(r, step_text, opt_text);
  KELVARIN_FIELD(r, tool_name, opt_text);
  KELVARIN_FIELD(r, model, opt_text);
  KELVARIN_FIELD(r, message, opt_text);
  KELVARIN_FIELD(r, details, opt_text);
  KELVARIN_FIELD(r, created_at, datetime);
  return r;
}

Result<Message> read_message_row(const db::Row& row) {
  Message r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, conversation_id, i64);
  KELVARIN_FIELD(r, role, text);
  KELVARIN_FIELD(r, content, text);
  KELVARIN_FIELD(r, created_at, datetime);
  // No has() guard here, unlike the supervisor's routing flags: each message query must select
  // this column.
  KELVARIN_FIELD(r, hide_evidence, boolean);
  return r;
}

Result<WorkflowRun> read_workflow_run_row(const db::Row& row) {
  WorkflowRun r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, workflow_id, i64);
  // Optional, so a workflow run without a conversation decodes with this empty.
  KELVARIN_FIELD(r, conversation_id, opt_i64);
  KELVARIN_FIELD(r, status, text);
  KELVARIN_FIELD(r, summary, opt_text);
  KELVARIN_FIELD(r, error_message, opt_text);
  KELVARIN_FIELD(r, created_at, datetime);
  KELVARIN_FIELD(r, finished_at, opt_datetime);
  return r;
}

Result<WorkflowStepRun> read_workflow_step_run_row(const db::Row& row) {
  WorkflowStepRun r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, workflow_run_id, i64);
  KELVARIN_FIELD(r, workflow_step_id, i64);
  // Empty when NULL, unlike the two ids above, where NULL would read as 0.
  KELVARIN_FIELD(r, execution_run_id, opt_i64);
  KELVARIN_FIELD(r, step_order, i64);
  KELVARIN_FIELD(r, status, text);
  KELVARIN_FIELD(r, output, opt_text);
  KELVARIN_FIELD(r, error_message, opt_text);
  KELVARIN_FIELD(r, created_at, datetime);
  KELVARIN_FIELD(r, finished_at, opt_datetime);
  return r;
}

#undef KELVARIN_FIELD

}  // namespace kelvarin
