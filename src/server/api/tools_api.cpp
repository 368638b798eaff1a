#include "server/api/tools_api.h"

#include <memory>

#include "backend/tools.h"
#include "backend/versions.h"
#include "engine/tools/tool_test_run.h"
#include "engine/tools/tool_test_verdict.h"
#include "server/api/record_json.h"
#include "support/text.h"

namespace kelvarin::server {

namespace {

// The languages the tool executor runs; a workshop tool may only take one of these.
bool runnable_language(const std::string& language) {
  return language == "python" || language == "rust" || language == "native";
}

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
  auto id = args.id("tool_id");
  if (!id) return tl::unexpected(id.error());
  auto fields = args.record("fields");
  if (!fields) return tl::unexpected(fields.error());
  ToolFields change;
  auto text = [&](const char* key, std::optional<std::string>& out) -> ApiRead<void> {
    if (!fields->json().contains(key)) return {};
    auto v = fields->string(key);
    if (!v) return tl::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
  auto nullable = [&](const char* key, std::optional<std::optional<std::string>>& out) -> ApiRead<void> {
    if (!fields->json().contains(key)) return {};
    auto v = fields->optional_string(key);
    if (!v) return tl::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
  for (auto [key, out] : {std::pair{"name", &change.name},
                          {"description", &change.description},
                          {"code", &change.code},
                          {"language", &change.language},
                          {"safety_level", &change.safety_level}}) {
    if (auto r = text(key, *out); !r) return tl::unexpected(r.error());
  }
  if (auto r = nullable("script_path", change.script_path); !r) return tl::unexpected(r.error());
  if (auto r = nullable("required_intent", change.required_intent); !r) return tl::unexpected(r.error());
  if (change.language && !runnable_language(*change.language))
    return api_fail(ApiErrorType::kInvalidRequest, "argument 'fields.language' must be python, rust or native");
  if (auto r = update_tool_fields(*ctx.state->db, *id, change); !r) return api_fail(r.error());
  return Json::object();
}

// {tool_id, code}: stores the code, then snapshots it as a new version.
ApiResult handle_publish_tool_snapshot(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("tool_id");
  if (!id) return tl::unexpected(id.error());
  auto code = args.string("code");
  if (!code) return tl::unexpected(code.error());
  const DbHandle& db = *ctx.state->db;
  ToolFields change;
  change.code = *code;
  if (auto r = update_tool_fields(db, *id, change); !r) return api_fail(r.error());
  const std::string tag = snapshot_tag_now();
  if (auto r = snapshot_tool_version(db, *id, tag, "Version snapshot"); !r) return api_fail(r.error());
  return Json{{"version_tag", tag}};
}

ApiResult handle_list_tool_test_cases(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("tool_id");
  if (!id) return tl::unexpected(id.error());
  auto cases = list_tool_test_cases(*ctx.state->db, *id);
  if (!cases) return api_fail(cases.error());
  return to_json(*cases);
}

namespace {

// The fields of a saved case as typed; a blank name is refused, a blank expectation stored as none.
ApiRead<ToolTestCase> case_fields(const ApiArgs& args) {
  auto name = args.string("name");
  auto input = args.string("input");
  auto expected = args.optional_string("expected_substring");
  if (!name) return tl::unexpected(name.error());
  if (!input) return tl::unexpected(input.error());
  if (!expected) return tl::unexpected(expected.error());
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
  auto id = args.id("tool_id");
  if (!id) return tl::unexpected(id.error());
  auto fields = case_fields(args);
  if (!fields) return tl::unexpected(fields.error());
  if (auto r = create_tool_test_case(*ctx.state->db, *id, fields->name, fields->input, fields->expected_substring); !r)
    return api_fail(r.error());
  return Json::object();
}

// {test_case_id, name, input, expected_substring?}
ApiResult handle_update_tool_test_case(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("test_case_id");
  if (!id) return tl::unexpected(id.error());
  auto fields = case_fields(args);
  if (!fields) return tl::unexpected(fields.error());
  fields->id = *id;
  if (auto r = update_tool_test_case(*ctx.state->db, *fields); !r) return api_fail(r.error());
  return Json::object();
}

ApiResult handle_delete_tool_test_case(ApiContext& ctx, const ApiArgs& args) {
  auto id = args.id("test_case_id");
  if (!id) return tl::unexpected(id.error());
  if (auto r = delete_tool_test_case(*ctx.state->db, *id); !r) return api_fail(r.error());
  return Json::object();
}

// {tool_id, language, code, input, expected_substring, test_case_id?} -> {job_id}. The job runs the
// draft in its sandbox, judges the text and, for a saved case, records the verdict on it; its
// result is {status, output, status_text}.
ApiResult handle_run_tool_test(ApiContext& ctx, const ApiArgs& args) {
  auto tool_id = args.id("tool_id");
  auto language = args.string("language");
  auto code = args.string("code");
  auto input = args.string("input");
  auto expected = args.string("expected_substring");
  auto case_id = args.optional_id("test_case_id");
  if (!tool_id) return tl::unexpected(tool_id.error());
  if (!language) return tl::unexpected(language.error());
  if (!code) return tl::unexpected(code.error());
  if (!input) return tl::unexpected(input.error());
  if (!expected) return tl::unexpected(expected.error());
  if (!case_id) return tl::unexpected(case_id.error());

  std::shared_ptr<const GlobalState> state = ctx.state;
  JobSpec spec{"run_tool_test", "tool:" + std::to_string(*tool_id), Json{{"test_case_id", id_to_json(*case_id)}}};
  const std::string job_id = ctx.jobs.start(
      std::move(spec),
      [state, language = *language, code = *code, input = *input, expected = *expected,
       case_id = *case_id](JobControl& job) -> Result<Json> {
        job.set_phase("running");
        const std::optional<std::string> words = input.empty() ? std::nullopt : std::optional(input);
        const ToolTestVerdict verdict = judge_tool_test(run_tool_test(language, code, words), expected);
        // The verdict is the answer even when it cannot be kept on the case.
        if (case_id) (void)record_tool_test_result(*state->db, *case_id, verdict.status, verdict.shown);
        return Json{{"status", verdict.status}, {"output", verdict.shown}, {"status_text", verdict.status_text}};
      });
  return Json{{"job_id", job_id}};
}

}  // namespace kelvarin::server
