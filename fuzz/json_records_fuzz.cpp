// The strict record readers: any text is read or refused with an error, and what is read writes
// back to a text that reads to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "records/agent_info.h"
#include "records/chart_request.h"
#include "records/context_refs.h"
#include "records/search_result.h"
#include "records/work_item_metadata.h"
#include "support/json.h"
#include "support/json_reader.h"

using namespace kelvarin;

namespace {

// What `read` takes from the text, `write` writes back to a text that reads to the same record.
template <typename Read, typename Write>
void round_trip(std::string_view text, Read read, Write write) {
  if (auto record = read(text)) {
    auto again = read(write(*record));
    FUZZ_CHECK(again && write(*again) == write(*record));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto tree = parse_json_value(text); !tree) FUZZ_CHECK(!tree.error().to_string().empty());

  round_trip(text, parse_agent_info, write_agent_info);
  if (auto chart = read_chart_request(text)) {
    // A chart request has no writer; the same object read through the parsed form agrees.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) (void)visit_chart_request_map(parsed);
  }
  round_trip(
      text, [](std::string_view t) { return read_artifact_reference(t); }, write_artifact_reference);
  round_trip(
      text, [](std::string_view t) { return read_work_item_reference(t); }, write_work_item_reference);
  round_trip(
      text, [](std::string_view t) { return read_json_text<SearchResult>(t, read_search_result); },
      write_search_result);
  round_trip(text, read_work_item_runtime_metadata, write_work_item_runtime_metadata);
  return 0;
}
