/*
 * Lists, creates, updates and deletes planners. Create and update both read a nested "planner"
 * record through read_planner and pass the whole record to the backend, so the page sends the name
 * and domain even when it changes neither.
 */
#include "server/api/planners_api.h"

#include "backend/planners.h"
#include "server/api/api_read.h"
#include "server/api/record_json.h"

namespace kelvarin::server {

namespace {

ApiRead<Planner> read_planner(const ApiArgs& args, bool with_id) {
  KELVARIN_READ(r, args.record("planner"));
  // Without `with_id` an id in the record is not read: a new planner's id comes from
  // create_planner.
  return read_catalogue_fields<Planner>(*r, with_id, "planner");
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
  return api_done(update_planner(*ctx.state->db, *planner));
}

ApiResult handle_delete_planner(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("planner_id"));
  return api_done(delete_planner(*ctx.state->db, *id));
}

}  // namespace kelvarin::server
