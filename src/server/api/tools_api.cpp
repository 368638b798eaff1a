#include "server/api/tools_api.h"

#include <memory>

#include <fmt/format.h>

#include "backend/tools.h"
#include "backend/versions.h"
#include "engine/tools/tool_test_verdict.h"
#include "engine/utils/tool_language.h"
#include "server/api/api_read.h"
#include "server/api/record_json.h"
#include "support/text.h"

namespace kelvarin::server {

namespace {

// A blank expectation is stored as none.
std::optional<std::string> expectation(const std::optional<std::string>& typed) {
  if (!typed || text::is_blank(*typed)) return std::nullopt;
  return typed;
}

}  // namespace

ApiResult handle_list_tools(ApiContext& ctx, const ApiArgs&) {
  auto tools = list_tools(*ctx.state->db);
  if (!tools) return api_fail(tools.error());
  return to_json(*tools);
}

// A new tool starts as python, so that it runs as soon as it has code.
ApiResult handle_create_tool(ApiContext& ctx, const ApiArgs&) {
  auto id = create_tool(*ctx.state->db, "New Tool", "A new native tool", "python");
  if (!id) return api_fail(id.error());
  return Json{{"tool_id", id_to_json(*id)}};
}

// {tool_id, fields: {name?, description?, code?, language?, safety_level?, script_path?, required_intent?}}
// Writes only the fields present, so a save never overwrites a field it did not change.
ApiResult handle_update_tool(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("tool_id"));
  KELVARIN_READ(fields, args.record("fields"));
  ToolFields change;
  for (auto [key, out] : {std::pair{"name", &change.name},
                          {"description", &change.description},
                          {"code", &change.code},
                          {"language", &change.language},
                          {"safety_level", &change.safety_level}}) {
    if (!fields->json().contains(key)) continue;
    KELVARIN_READ(v, out == &change.name ? shown_name(*fields, key, "tool") : fields->string(key));
    *out = std::move(*v);
  }
  for (auto [key, out] :
       {std::pair{"script_path", &change.script_path}, {"required_intent", &change.required_intent}}) {
    if (!fields->json().contains(key)) continue;
    KELVARIN_READ(v, fields->optional_string(key));
    *out = std::move(*v);
  }
  // A workshop tool may only take a language the executor runs.
  if (change.language && !tool_runner(*change.language))
    return api_fail(ApiErrorType::kInvalidRequest,
                    fmt::format("argument 'fields.language' must be {}", kRunnableLanguagesText));
  if (auto r = update_tool_fields(*ctx.state->db, *id, change); !r) return api_fail(r.error());
  return Json::object();
}

// {tool_id, code}: stores the code, then snapshots it as a new version.
ApiResult handle_publish_tool_snapshot(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("tool_id"));
  KELVARIN_READ(code, args.string("code"));
  const std::string tag = snapshot_tag_now();
  if (auto r = snapshot_tool_code(*ctx.state->db, *id, *code, tag, "Version snapshot"); !r) return api_fail(r.error());
  return Json{{"version_tag", tag}};
}

ApiResult handle_list_tool_test_cases(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("tool_id"));
  auto cases = list_tool_test_cases(*ctx.state->db, *id);
  if (!cases) return api_fail(cases.error());
  return to_json(*cases);
}

namespace {

// The fields of a saved case as typed; a blank name is refused, a blank expectation stored as none.
ApiRead<ToolTestCase> case_fields(const ApiArgs& args) {
  KELVARIN_READ(name, args.string("name"));
  KELVARIN_READ(input, args.string("input"));
  KELVARIN_READ(expected, args.optional_string("expected_substring"));
  if (text::is_blank(*name))
    return tl::unexpected(ApiFailure{ApiErrorType::kInvalidRequest, "Give the test case a name before saving."});
  ToolTestCase fields;
  fields.name = std::move(*name);
  fields.input = std::move(*input);
  fields.expected_substring = expectation(*expected);
  return fields;
}

}  // namespace

// {tool_id, name, input, expected_substring?}
ApiResult handle_create_tool_test_case(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("tool_id"));
  KELVARIN_READ(fields, case_fields(args));
  if (auto r = create_tool_test_case(*ctx.state->db, *id, fields->name, fields->input, fields->expected_substring); !r)
    return api_fail(r.error());
  return Json::object();
}

// {test_case_id, name, input, expected_substring?}
ApiResult handle_update_tool_test_case(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("test_case_id"));
  KELVARIN_READ(fields, case_fields(args));
  fields->id = *id;
  if (auto r = update_tool_test_case(*ctx.state->db, *fields); !r) return api_fail(r.error());
  return Json::object();
}

ApiResult handle_delete_tool_test_case(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("test_case_id"));
  if (auto r = delete_tool_test_case(*ctx.state->db, *id); !r) return api_fail(r.error());
  return Json::object();
}

// {tool_id, language, code, input, expected_substring, test_case_id?} -> {job_id}. The job runs the
// draft in its sandbox, judges the text and, for a saved case, records the verdict on it; its
// result is {status, output, status_text}.
ApiResult handle_run_tool_test(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(tool_id, args.id("tool_id"));
  KELVARIN_READ(language, args.string("language"));
  KELVARIN_READ(code, args.string("code"));
  KELVARIN_READ(input, args.string("input"));
  KELVARIN_READ(expected, args.string("expected_substring"));
  KELVARIN_READ(case_id, args.optional_id("test_case_id"));
  if (auto r = require_tool_test_target(*ctx.state->db, *tool_id, *case_id); !r) return api_fail(r.error());

  std::shared_ptr<const GlobalState> state = ctx.state;
  JobSpec spec{"run_tool_test", "tool:" + std::to_string(*tool_id), Json{{"test_case_id", id_to_json(*case_id)}}};
  const std::string job_id = ctx.jobs.start(
      std::move(spec),
      [state, language = *language, code = *code, input = *input, expected = *expected,
       case_id = *case_id](JobControl& job) -> Result<Json> {
        job.set_phase("running");
        const ToolTestVerdict verdict = run_tool_test_case(*state->db, language, code, input, expected, case_id);
        return Json{{"status", verdict.status}, {"output", verdict.shown}, {"status_text", verdict.status_text}};
      });
  return Json{{"job_id", job_id}};
}

}  // namespace kelvarin::server
