// The one list of trace event types and statuses: the interface's copy is the same, and every
// event the engine writes uses a listed name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/orchestrator/trace_events.h"
#include "support/regex.h"

namespace kelvarin {
namespace {

std::string read_source(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The quoted names of `export const <name> = [ ... ]` in a TypeScript file, in order.
std::vector<std::string> ts_list(const std::string& source, const std::string& name) {
  const auto block = Regex::must("export const " + name + R"( = \[([^\]]*)\])").find(source);
  if (!block) return {};
  const std::string items = block->str(1);
  std::vector<std::string> out;
  for (const auto& m : Regex::must(R"('([a-z_]+)')").find_all(items)) out.push_back(m.str(1));
  return out;
}

template <size_t N>
std::vector<std::string> cpp_list(const std::array<std::string_view, N>& names) {
  return {names.begin(), names.end()};
}

TEST(TraceEvents, InterfaceListsMatchTheEngine) {
  const std::string ts = read_source(std::filesystem::path(KELVARIN_SOURCE_DIR) / "ui/src/state/trace_events.ts");
  ASSERT_FALSE(ts.empty());
  EXPECT_EQ(ts_list(ts, "TRACE_EVENT_TYPES"), cpp_list(trace_events::kTypes));
  EXPECT_EQ(ts_list(ts, "TRACE_EVENT_STATUSES"), cpp_list(trace_events::kStatuses));
}

TEST(TraceEvents, EngineWritesOnlyListedNames) {
  // A writer call: the event type as a literal, then the status expression up to the next comma.
  const Regex call = Regex::must(
      R"re((?:\.event|\.write|log_run_event|\bevent)\(\s*(?:[^"();]*?,\s*){0,3}"([a-z_]+)",\s*([^,;]*),)re");
  const Regex literal = Regex::must(R"re("([a-z_]+)")re");
  const std::set<std::string> types(trace_events::kTypes.begin(), trace_events::kTypes.end());
  const std::set<std::string> statuses(trace_events::kStatuses.begin(), trace_events::kStatuses.end());
  std::set<std::string> written;
  std::string all_sources;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(KELVARIN_SOURCE_DIR) / "src/engine")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string source = read_source(entry.path());
    all_sources += source;
    for (const auto& m : call.find_all(source)) {
      const std::string type = m.str(1);
      written.insert(type);
      EXPECT_TRUE(types.count(type)) << entry.path().filename() << " writes the unlisted type " << type;
      const std::string status = m.str(2);
      for (const auto& s : literal.find_all(status))
        EXPECT_TRUE(statuses.count(s.str(1))) << entry.path().filename() << " writes the unlisted status " << s.str(1);
    }
  }
  ASSERT_GT(written.size(), 20u) << "the writer calls were not found";
  // A listed type that no source names any more is a stale entry.
  for (const auto& type : types)
    EXPECT_NE(all_sources.find('"' + type + '"'), std::string::npos) << type << " is listed but never written";
}

}  // namespace
}  // namespace kelvarin
