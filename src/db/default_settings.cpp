/*
 * Defines the default settings and fills in those a database lacks. Seeding first collects the
 * stored keys, then walks the table in order and inserts a row only for a missing key, so a value
 * the user changed survives a restart. Entries without a text of their own get the model name
 * supplied by the caller.
 */
#include "db/default_settings.h"

#include <optional>
#include <set>

#include "db/sqlite.h"

namespace kelvarin {

// Built once, on the first call, and returned by reference from then on; the order of entries is
// the order in which seeding draws ids.
const std::vector<DefaultSetting>& default_settings() {
  static const std::vector<DefaultSetting> all = {
      {"title_generator_model", nullptr},
      {"default_chat_model", nullptr},
      {"max_iterations", "10"},
      {"tool_timeout_ms", "45000"},
      {"model_timeout_ms", "90000"},
      {"computer_supervision_mode", "approval_required"},
      {"computer_supervision_max_actions", "25"},
      {"computer_supervision_session_timeout_ms", "600000"},
      {"computer_supervision_allowlist", ""},
      {"computer_session_state", "idle"},
      {"computer_session_note", "No supervised computer session is active."},
      {"computer_approval_state", "idle"},
      {"computer_pending_tool", ""},
      {"computer_pending_action", ""},
      {"computer_pending_domain", ""},
      {"computer_session_action_count", "0"},
      {"computer_session_started_at", ""},
      {"artifact_routing_hint",
       "[ARTIFACTS ATTACHED] The user has selected local file artifacts as context for this request. Route to "
       "'chat' or 'vision' domain so the agent can answer from the attached content. Do NOT route to 'stealth' "
       "(search) unless the user explicitly asks to search the web. The attached artifacts contain the information "
       "needed to answer."},
      {"artifact_context_header",
       "ATTACHED ARTIFACTS (the user explicitly selected these as context \xE2\x80\x94 use them to answer):"},
      {"artifact_default_domain", "chat"},
  };
  return all;
}

Result<void> seed_default_settings(const DbHandle& db, const std::function<std::string()>& seed_model) {
  // Every key draws an id, but only a missing key is inserted and shares its draw: a start over a
  // seeded database writes nothing, the shared id state included.
  std::set<std::string, std::less<>> present;
  // Collects the keys in one read before any insert; returning true from the callback asks for the
  // next row.
  auto keys = db.pool->with([&](db::Connection& c) {
    return c.query("SELECT key FROM settings", {}, [&](const db::Row& row) {
      present.insert(row.text(0));
      return true;
    });
  });
  if (!keys) return fail(keys.error());
  std::optional<std::string> model;
  for (const auto& s : default_settings()) {
    if (present.count(std::string_view(s.key))) {
      (void)db.id_generator->next_unstored();
      continue;
    }
    const int64_t id = next_id(db);
    // Asks for the model at the first missing key that needs it and keeps the answer, so a second
    // such key gets the same model. `s.value` being null guarantees that `model` is set in the
    // line below.
    if (!s.value && !model) model = seed_model();
    const std::string value = s.value ? s.value : *model;
    // If another connection has added the key since the read above, the conflict clause keeps that
    // row and reports no error.
    auto r = db.pool->with([&](db::Connection& c) {
      return c.execute("INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO NOTHING",
                       {id, std::string(s.key), value});
    });
    // Stops at the first failed insert; keys already written are found as present by the next
    // call, which goes on with the rest.
    if (!r) return fail(r.error());
  }
  return {};
}

}  // namespace kelvarin
