/*
 * Turns the model's JSON into routing decisions and plan items, and decisions back into compact
 * JSON. Each record reader builds a table that ties JSON keys to fields of a local record, lets
 * the shared struct reader fill it, and returns the record only if that succeeds. The overloads
 * that take a text wrap the ones that take a parsed value. Route names are matched against the
 * writer's own output, so the two directions agree.
 */
#include "records/orchestration.h"

#include <array>

#include <fmt/format.h>

#include "support/json.h"
#include "support/json_or_null.h"
#include "support/json_reader.h"

namespace kelvarin {

namespace {

// A route must be listed here to be readable: one added only to the enum and the switches would be
// written but refused on reading.
constexpr std::array<RouteKind, 3> kRoutes{RouteKind::DirectChat, RouteKind::SingleDomain, RouteKind::MultiStep};

// The match is exact, case included. `offset` is where the caller wants an unknown name reported.
Result<RouteKind> route_from_name(const JsonSource& source, std::string_view name, size_t offset) {
  for (RouteKind route : kRoutes) {
    if (write_route_kind(route) == name) return route;
  }
  return tl::unexpected(source.error_at(
      fmt::format("unknown variant `{}`, expected one of `direct_chat`, `single_domain`, `multi_step`", name), offset));
}

}  // namespace

// The reader compares against these names too, so changing one changes what is accepted; the list
// in the unknown-variant message is spelled out separately.
std::string_view write_route_kind(RouteKind route) {
  switch (route) {
    case RouteKind::DirectChat:
      return "direct_chat";
    case RouteKind::SingleDomain:
      return "single_domain";
    case RouteKind::MultiStep:
      return "multi_step";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "direct_chat";
}

std::string_view route_kind_display_name(RouteKind route) {
  switch (route) {
    case RouteKind::DirectChat:
      return "DirectChat";
    case RouteKind::SingleDomain:
      return "SingleDomain";
    case RouteKind::MultiStep:
      return "MultiStep";
  }
  return "DirectChat";
}

// Accepts "multi_step" or {"multi_step":null}. In the object form the first member is judged in
// full before the member count, so {"nope":null,"x":1} is reported as an unknown variant, not as
// an extra member.
Result<RouteKind> read_route_kind(const JsonSource& source, const JsonValue& value) {
  if (value.kind == JsonKind::String) return route_from_name(source, value.text, value.end);
  if (value.kind == JsonKind::Object) {
    if (value.members.empty()) return tl::unexpected(invalid_type(source, value, "variant identifier"));
    const JsonMember& only = value.members.front();
    auto route = route_from_name(source, only.key, only.key_end);
    if (!route) return route;
    if (only.value.kind != JsonKind::Null) return tl::unexpected(invalid_type(source, only.value, "unit variant"));
    if (value.members.size() > 1) {
      // The object must close right after the variant's value.
      size_t next = only.value.end;
      // Moves on from the first value to the comma after it, so that the error points at the place
      // where the object should have closed. Without positions the offset is passed on as it
      // stands.
      if (next != JsonValue::npos && source.positioned()) {
        ++next;
        while (next < source.text().size() && source.text()[next] != ',') ++next;
      }
      return tl::unexpected(source.error_at("expected value", next));
    }
    return route;
  }
  // Numbers, arrays, null and booleans end here; the error falls back to the value's end when its
  // beginning is not known.
  return tl::unexpected(source.error_at("expected value", value.begin != JsonValue::npos ? value.begin : value.end));
}

Result<OrchestrationDecision> read_orchestration_decision(const JsonSource& source, const JsonValue& value) {
  OrchestrationDecision d;
  // The flag says whether the key must be present: only `domain` may be missing.
  const std::array<JsonField, 4> fields{{
      {"route", true, json_into(source, d.route, read_route_kind)},
      {"domain", false, json_into(source, d.domain, read_optional_string)},
      {"personality_mode", true, json_into(source, d.personality_mode, read_string)},
      {"reason", true, json_into(source, d.reason, read_string)},
  }};
  if (auto ok = read_struct(source, value, "OrchestrationDecision", fields); !ok)
    return tl::unexpected(std::move(ok.error()));
  return d;
}

Result<OrchestrationDecision> read_orchestration_decision(std::string_view text) {
  // The lambda picks the overload, since the bare name stands for both.
  return read_json_text<OrchestrationDecision>(
      text, [](const JsonSource& s, const JsonValue& v) { return read_orchestration_decision(s, v); });
}

std::string write_orchestration_decision(const OrchestrationDecision& d) {
  Json j = Json::object();
  j["route"] = std::string(write_route_kind(d.route));
  j["domain"] = json_or_null(d.domain);
  j["personality_mode"] = d.personality_mode;
  j["reason"] = d.reason;
  return to_compact(j);
}

Result<MacroTask> read_macro_task(const JsonSource& source, const JsonValue& value) {
  MacroTask t;
  const std::array<JsonField, 2> fields{{
      {"domain", true, json_into(source, t.domain, read_string)},
      {"task", true, json_into(source, t.task, read_string)},
  }};
  if (auto ok = read_struct(source, value, "MacroTask", fields); !ok) return tl::unexpected(std::move(ok.error()));
  return t;
}

Result<std::vector<MacroTask>> read_macro_task_list(std::string_view text) {
  return read_json_text<std::vector<MacroTask>>(text, [](const JsonSource& s, const JsonValue& v) {
    // The source is captured by reference so that an error in one item is reported against the
    // whole text.
    return read_list<MacroTask>(s, v, [&s](const JsonValue& item) { return read_macro_task(s, item); });
  });
}

}  // namespace kelvarin
