#include "server/api/settings_api.h"

#include "backend/settings.h"

namespace kelvarin::server {

ApiResult handle_get_all_settings(ApiContext& ctx, const ApiArgs&) {
  Json out = Json::object();
  for (const auto& [key, value] : get_all_settings(*ctx.state->db)) out[key] = value;
  return out;
}

}  // namespace kelvarin::server
