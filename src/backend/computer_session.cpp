#include "backend/computer_session.h"

#include <chrono>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "backend/query.h"
#include "backend/settings.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kIdleNote = "No supervised computer session is active.";

using Writes = std::vector<std::pair<std::string, std::string>>;

// Runs `body` in one transaction; `put` writes one key on the held connection. Ids for keys that
// have no row yet are drawn before the transaction starts.
template <typename F>
Result<void> write_session(const DbHandle& db, size_t max_writes, F&& body) {
  std::vector<int64_t> ids;
  for (size_t i = 0; i < max_writes; ++i) ids.push_back(next_id(db));
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    size_t used = 0;
    auto put = [&](const std::string& key, const std::string& value) {
      return set_setting_on(c, ids[used++ % ids.size()], key, value);
    };
    return body(c, put);
  });
}

template <typename Put>
Result<void> put_all(Put& put, const Writes& writes) {
  for (const auto& [key, value] : writes)
    if (auto r = put(key, value); !r) return r;
  return {};
}

const Writes& cleared_approval() {
  static const Writes w = {{"computer_approval_state", "idle"},
                           {"computer_pending_tool", ""},
                           {"computer_pending_action", ""},
                           {"computer_pending_domain", ""}};
  return w;
}

std::string or_not_provided(const std::string& value) {
  std::string t = text::trim(value);
  return t.empty() ? "(not provided)" : t;
}

std::string text_or(db::Connection& c, const char* key, const std::string& fallback) {
  std::string v = get_setting_on(c, key);
  return v.empty() ? fallback : v;
}

int64_t i64_or(db::Connection& c, const char* key, int64_t fallback) {
  return parse_i64(get_setting_on(c, key)).value_or(fallback);
}

}  // namespace

std::string rfc3339_utc_now() {
  const auto now = std::chrono::system_clock::now();
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (nanos % 1000000000 == 0) {
  } else if (nanos % 1000000 == 0) {
    out += fmt::format(".{:03}", nanos / 1000000);
  } else if (nanos % 1000 == 0) {
    out += fmt::format(".{:06}", nanos / 1000);
  } else {
    out += fmt::format(".{:09}", nanos);
  }
  return out + "+00:00";
}

ComputerSupervision load_computer_supervision(const DbHandle& db) {
  ComputerSupervision s;
  auto read = db.pool->with([&](db::Connection& c) -> Result<void> {
    s.mode = text_or(c, "computer_supervision_mode", "approval_required");
    s.session_state = text_or(c, "computer_session_state", "idle");
    s.session_note = text_or(c, "computer_session_note", kIdleNote);
    for (auto line : text::split(get_setting_on(c, "computer_supervision_allowlist"), "\n")) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string entry = text::trim(line);
      if (!entry.empty()) s.allowlist.push_back(std::move(entry));
    }
    s.max_actions = i64_or(c, "computer_supervision_max_actions", 25);
    s.action_count = i64_or(c, "computer_session_action_count", 0);
    s.session_timeout_ms = i64_or(c, "computer_supervision_session_timeout_ms", 600000);
    s.approval_state = text_or(c, "computer_approval_state", "idle");
    s.pending_tool = get_setting_on(c, "computer_pending_tool");
    s.pending_action = get_setting_on(c, "computer_pending_action");
    s.pending_domain = get_setting_on(c, "computer_pending_domain");
    std::string started = get_setting_on(c, "computer_session_started_at");
    if (!text::is_blank(started)) s.session_started_at = std::move(started);
    return {};
  });
  if (!read) {
    // The pool could not be reached: every field keeps its default.
    s = ComputerSupervision{"approval_required", "idle", kIdleNote, {}, 25, 0, 600000, "idle", "", "", "", std::nullopt};
  }
  return s;
}

Result<void> set_computer_session(const DbHandle& db, const std::string& state, const std::string& note) {
  const std::string started = state == "idle" ? std::string() : rfc3339_utc_now();
  return write_session(db, 8, [&](db::Connection&, auto& put) -> Result<void> {
    Writes writes = {{"computer_session_state", state},
                     {"computer_session_note", note},
                     {"computer_session_started_at", started},
                     {"computer_session_action_count", "0"}};
    writes.insert(writes.end(), cleared_approval().begin(), cleared_approval().end());
    return put_all(put, writes);
  });
}

Result<void> clear_pending_approval(const DbHandle& db) {
  return write_session(db, 4, [&](db::Connection&, auto& put) { return put_all(put, cleared_approval()); });
}

Result<void> request_computer_approval(const DbHandle& db, const std::string& domain, const std::string& tool,
                                       const std::string& action) {
  return write_session(db, 5, [&](db::Connection&, auto& put) {
    return put_all(put, {{"computer_approval_state", "pending"},
                         {"computer_pending_tool", tool},
                         {"computer_pending_action", action},
                         {"computer_pending_domain", domain},
                         {"computer_session_note", "Approval requested for the next computer action.\nDomain: " +
                                                       domain + "\nTool: " + tool + "\nAction: " + action}});
  });
}

Result<void> approve_computer_action(const DbHandle& db) {
  return write_session(db, 2, [&](db::Connection& c, auto& put) {
    const std::string tool = get_setting_on(c, "computer_pending_tool");
    const std::string action = get_setting_on(c, "computer_pending_action");
    return put_all(put, {{"computer_approval_state", "approved_once"},
                         {"computer_session_note", "Next approved computer action is armed.\nTool: " +
                                                       or_not_provided(tool) + "\nAction: " + or_not_provided(action)}});
  });
}

Result<void> reject_computer_action(const DbHandle& db) {
  return write_session(db, 5, [&](db::Connection&, auto& put) {
    Writes writes = cleared_approval();
    writes.emplace_back("computer_session_note",
                        "Pending computer action was rejected. Kelvarin should propose a new action before trying again.");
    return put_all(put, writes);
  });
}

Result<int64_t> record_computer_action(const DbHandle& db, const std::string& tool, const std::string& action) {
  int64_t count = 0;
  auto r = write_session(db, 6, [&](db::Connection& c, auto& put) {
    // Read and raise the counter inside the transaction: two actions never count as one.
    count = i64_or(c, "computer_session_action_count", 0) + 1;
    Writes writes = {{"computer_session_action_count", std::to_string(count)}};
    writes.insert(writes.end(), cleared_approval().begin(), cleared_approval().end());
    writes.emplace_back("computer_session_note",
                        "Executed computer action " + std::to_string(count) + ".\nTool: " + tool + "\nAction: " + action);
    return put_all(put, writes);
  });
  if (!r) return fail(r.error());
  return count;
}

}  // namespace kelvarin
