// The database half of the staging: reading the tools.
#include "engine/utils/tool_runtime.h"

namespace kelvarin {

// TEMPORARY until the data-access tools listing is merged.
std::vector<Tool> load_tools(const DbHandle& db) {
  std::vector<Tool> tools;
  auto r = db.pool->with([&](db::Connection& c) {
    return c.query("SELECT id, name, description, code, language, script_path, required_intent, safety_level, version FROM tools ORDER BY name",
                   {}, [&](const db::Row& row) {
                     Tool t;
                     t.id = row.i64(0);
                     t.name = row.text(1);
                     t.description = row.opt_text("description");
                     t.code = row.opt_text("code");
                     t.language = row.opt_text("language");
                     t.script_path = row.opt_text("script_path");
                     t.required_intent = row.opt_text("required_intent");
                     t.safety_level = row.text_or("safety_level", "standard");
                     t.version = row.opt_text("version");
                     tools.push_back(std::move(t));
                     return true;
                   });
  });
  if (!r) return {};
  return tools;
}

}  // namespace kelvarin
