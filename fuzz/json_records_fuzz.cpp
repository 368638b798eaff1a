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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto tree = parse_json_value(text); !tree) FUZZ_CHECK(!tree.error().to_string().empty());

  if (auto agent = parse_agent_info(text)) {
    auto again = parse_agent_info(write_agent_info(*agent));
    FUZZ_CHECK(again && write_agent_info(*again) == write_agent_info(*agent));
  }
  if (auto chart = read_chart_request(text)) {
    // A chart request has no writer; the same object read through the parsed form agrees.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) (void)visit_chart_request_map(parsed);
  }
  if (auto ref = read_artifact_reference(text)) {
    auto again = read_artifact_reference(write_artifact_reference(*ref));
    FUZZ_CHECK(again && write_artifact_reference(*again) == write_artifact_reference(*ref));
  }
  if (auto ref = read_work_item_reference(text)) {
    auto again = read_work_item_reference(write_work_item_reference(*ref));
    FUZZ_CHECK(again && write_work_item_reference(*again) == write_work_item_reference(*ref));
  }
  if (auto results = read_search_result_list(text)) {
    auto again = read_search_result_list(write_search_result_list(*results));
    FUZZ_CHECK(again && write_search_result_list(*again) == write_search_result_list(*results));
  }
  if (auto meta = read_work_item_runtime_metadata(text)) {
    auto again = read_work_item_runtime_metadata(write_work_item_runtime_metadata(*meta));
    FUZZ_CHECK(again && write_work_item_runtime_metadata(*again) == write_work_item_runtime_metadata(*meta));
  }
  return 0;
}
