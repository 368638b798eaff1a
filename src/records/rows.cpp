#include "records/rows.h"

#include <cstdint>
#include <cstring>

#include <cmath>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin {

namespace {

using Storage = db::Row::Storage;

const char* storage_name(Storage s) {
  switch (s) {
    case Storage::kInteger: return "INTEGER";
    case Storage::kReal: return "REAL";
    case Storage::kText: return "TEXT";
    case Storage::kBlob: return "BLOB";
    case Storage::kNull: return "NULL";
  }
  return "NULL";
}

tl::unexpected<Error> not_found(std::string_view name) { return fail(fmt::format("column not found: {}", name)); }

tl::unexpected<Error> decode_error(std::string_view name, std::string_view cause) {
  return fail(fmt::format("error decoding column \"{}\": {}", name, cause));
}

tl::unexpected<Error> mismatch(std::string_view name, std::string_view expected, Storage found) {
  return decode_error(name, fmt::format("mismatched types; expected {}, found {}", expected, storage_name(found)));
}

// Column index by name, or the not-found error.
Result<int> column(const db::Row& row, std::string_view name) {
  const int i = row.index(name);
  if (i < 0) return not_found(name);
  return i;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Stored texts are mostly ASCII (scripts, prompts): eight bytes at a time while they are.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int k = 2; k < len; ++k)
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    p += len;
  }
  return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Unix time (seconds and milliseconds) as "YYYY-MM-DD HH:MM:SS[.mmm]".
DateTime format_unix(int64_t seconds, int millis) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
  if (millis > 0) out += fmt::format(".{:03}", millis);
  return out;
}

std::optional<DateTime> from_julian_day(double jd) {
  if (!std::isfinite(jd)) return std::nullopt;
  const double unix_ms = std::round((jd - 2440587.5) * 86400000.0);
  if (std::fabs(unix_ms) > 2.5e17) return std::nullopt;
  const auto total = static_cast<int64_t>(unix_ms);
  int64_t secs = total / 1000;
  int64_t ms = total % 1000;
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  return format_unix(secs, static_cast<int>(ms));
}

}  // namespace

std::optional<DateTime> parse_datetime_text(std::string_view t) {
  size_t p = 0;
  auto digits = [&](size_t n, int& out) {
    if (p + n > t.size()) return false;
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      const char c = t[p + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    p += n;
    return true;
  };
  auto expect = [&](char c) {
    if (p < t.size() && t[p] == c) {
      ++p;
      return true;
    }
    return false;
  };
  int year, month, day, hour, minute, second = 0;
  if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (!(expect(' ') || expect('T') || expect('t'))) return std::nullopt;
  if (!digits(2, hour) || !expect(':') || !digits(2, minute)) return std::nullopt;
  if (hour > 23 || minute > 59) return std::nullopt;
  std::string fraction;
  if (expect(':')) {
    if (!digits(2, second) || second > 59) return std::nullopt;
    if (expect('.')) {
      while (p < t.size() && t[p] >= '0' && t[p] <= '9') fraction += t[p++];
      if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    }
  }
  if (p < t.size()) {
    if (t[p] == 'Z' || t[p] == 'z') {
      ++p;
    } else if (t[p] == '+' || t[p] == '-') {
      ++p;
      int oh, om;
      if (!digits(2, oh)) return std::nullopt;
      expect(':');
      if (!digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (p != t.size()) return std::nullopt;
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute, second);
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

namespace row_field {

Result<int64_t> id(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  const Storage s = row.storage(*i);
  if (s == Storage::kNull) return decode_error(name, "unexpected null; the row has no id");
  if (s != Storage::kInteger) return mismatch(name, "INTEGER", s);
  return row.i64(*i);
}

Result<std::optional<int64_t>> opt_i64(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  const Storage s = row.storage(*i);
  if (s == Storage::kNull) return std::optional<int64_t>();
  if (s != Storage::kInteger) return mismatch(name, "INTEGER", s);
  return std::optional<int64_t>(row.i64(*i));
}

Result<int64_t> i64(const db::Row& row, std::string_view name) {
  auto v = opt_i64(row, name);
  if (!v) return fail(v.error());
  return v->value_or(0);
}

Result<int32_t> i32(const db::Row& row, std::string_view name) {
  auto v = i64(row, name);
  if (!v) return fail(v.error());
  if (*v < INT32_MIN || *v > INT32_MAX)
    return decode_error(name, fmt::format("value {} is out of range for a 32-bit integer", *v));
  return static_cast<int32_t>(*v);
}

Result<bool> boolean(const db::Row& row, std::string_view name) {
  auto v = i64(row, name);
  if (!v) return fail(v.error());
  return *v != 0;
}

Result<std::optional<std::string>> opt_text(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  const Storage s = row.storage(*i);
  if (s == Storage::kNull) return std::optional<std::string>();
  if (s != Storage::kText) return mismatch(name, "TEXT", s);
  std::string value = row.text(*i);
  if (!valid_utf8(value)) return decode_error(name, "invalid UTF-8");
  return std::optional<std::string>(std::move(value));
}

Result<std::string> text(const db::Row& row, std::string_view name) {
  auto v = opt_text(row, name);
  if (!v) return fail(v.error());
  return v->value_or(std::string());
}

Result<std::optional<DateTime>> opt_datetime(const db::Row& row, std::string_view name) {
  auto i = column(row, name);
  if (!i) return fail(i.error());
  switch (row.storage(*i)) {
    case Storage::kNull:
      return std::optional<DateTime>();
    case Storage::kInteger: {
      const int64_t secs = row.i64(*i);
      // Beyond year 9999 the text form no longer holds.
      if (secs < -62135596800LL || secs > 253402300799LL) return decode_error(name, "timestamp out of range");
      return std::optional<DateTime>(format_unix(secs, 0));
    }
    case Storage::kReal: {
      auto v = from_julian_day(row.f64(*i));
      if (!v) return decode_error(name, "Julian day out of range");
      return std::optional<DateTime>(std::move(*v));
    }
    case Storage::kText: {
      const std::string t = row.text(*i);
      auto v = parse_datetime_text(t);
      if (!v) return decode_error(name, fmt::format("invalid date and time: {}", text::sanitize_utf8(t)));
      return std::optional<DateTime>(std::move(*v));
    }
    case Storage::kBlob:
      return mismatch(name, "DATETIME", Storage::kBlob);
  }
  return mismatch(name, "DATETIME", Storage::kBlob);
}

Result<DateTime> datetime(const db::Row& row, std::string_view name) {
  auto v = opt_datetime(row, name);
  if (!v) return fail(v.error());
  if (!*v) return decode_error(name, "unexpected null");
  return std::move(**v);
}

}  // namespace row_field

// Reads one field or returns its error from the enclosing decoder.
#define KELVARIN_FIELD(record, field, reader)               \
  do {                                                      \
    auto value_ = row_field::reader(row, #field);           \
    if (!value_) return fail(std::move(value_.error()));    \
    record.field = std::move(*value_);                      \
  } while (0)

Result<Planner> read_planner_row(const db::Row& row) {
  Planner r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, name, text);
  KELVARIN_FIELD(r, description, opt_text);
  KELVARIN_FIELD(r, instructions, opt_text);
  KELVARIN_FIELD(r, model, opt_text);
  KELVARIN_FIELD(r, domain, text);
  KELVARIN_FIELD(r, version, opt_text);
  KELVARIN_FIELD(r, code, opt_text);
  return r;
}

Result<Supervisor> read_supervisor_row(const db::Row& row) {
  Supervisor r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, name, text);
  KELVARIN_FIELD(r, description, opt_text);
  KELVARIN_FIELD(r, instructions, opt_text);
  KELVARIN_FIELD(r, model, opt_text);
  KELVARIN_FIELD(r, domain, text);
  KELVARIN_FIELD(r, version, opt_text);
  KELVARIN_FIELD(r, code, opt_text);
  // Older queries do not select the routing flags; a missing column reads as its default.
  if (row.has("bypass_synthesizer")) KELVARIN_FIELD(r, bypass_synthesizer, boolean);
  KELVARIN_FIELD(r, fast_path_keywords, opt_text);
  KELVARIN_FIELD(r, verification_agent_id, opt_i64);
  KELVARIN_FIELD(r, routing_priority, i32);
  KELVARIN_FIELD(r, hide_evidence, boolean);
  KELVARIN_FIELD(r, report_style, opt_text);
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
  KELVARIN_FIELD(r, created_at, datetime);
  return r;
}

Result<Workflow> read_workflow_row(const db::Row& row) {
  Workflow r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, name, text);
  KELVARIN_FIELD(r, description, opt_text);
  KELVARIN_FIELD(r, trigger_type, text);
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
  KELVARIN_FIELD(r, size, i64);
  return r;
}

Result<Artifact> read_artifact_row(const db::Row& row) {
  Artifact r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, conversation_id, i64);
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
  KELVARIN_FIELD(r, finished_at, opt_datetime);
  return r;
}

Result<ExecutionEvent> read_execution_event_row(const db::Row& row) {
  ExecutionEvent r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, run_id, i64);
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

Result<WorkflowRun> read_workflow_run_row(const db::Row& row) {
  WorkflowRun r;
  KELVARIN_FIELD(r, id, id);
  KELVARIN_FIELD(r, workflow_id, i64);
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
