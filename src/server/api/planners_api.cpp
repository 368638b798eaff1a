#include "server/api/planners_api.h"

#include "backend/planners.h"
#include "server/api/record_json.h"

namespace kelvarin::server {

namespace {

#define KELVARIN_READ(var, expr) \
  auto var = (expr);             \
  if (!var) return tl::unexpected(var.error())

ApiRead<Planner> read_planner(const ApiArgs& args, bool with_id) {
  KELVARIN_READ(r, args.record("planner"));
  Planner p;
  if (with_id) {
    KELVARIN_READ(id, r->id("id"));
    p.id = *id;
  }
  KELVARIN_READ(name, r->string("name"));
  KELVARIN_READ(domain, r->string("domain"));
  KELVARIN_READ(description, r->optional_string("description"));
  KELVARIN_READ(instructions, r->optional_string("instructions"));
  KELVARIN_READ(model, r->optional_string("model"));
  KELVARIN_READ(version, r->optional_string("version"));
  KELVARIN_READ(code, r->optional_string("code"));
  p.name = *name;
  p.domain = *domain;
  p.description = *description;
  p.instructions = *instructions;
  p.model = *model;
  p.version = *version;
  p.code = *code;
  return p;
}

ApiResult done(const Result<void>& result) {
  if (!result) return api_fail(result.error());
  return Json{{"ok", true}};
}

}  // namespace

ApiResult handle_list_planners(ApiContext& ctx, const ApiArgs&) {
  auto planners = list_planners(*ctx.state->db);
  if (!planners) return api_fail(planners.error());
  return to_json(*planners);
}

ApiResult handle_create_planner(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(planner, read_planner(args, false));
  auto id = create_planner(*ctx.state->db, *planner);
  if (!id) return api_fail(id.error());
  return Json{{"id", id_to_json(*id)}};
}

ApiResult handle_update_planner(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(planner, read_planner(args, true));
  return done(update_planner(*ctx.state->db, *planner));
}

ApiResult handle_delete_planner(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("planner_id"));
  return done(delete_planner(*ctx.state->db, *id));
}

}  // namespace kelvarin::server
