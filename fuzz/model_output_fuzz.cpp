// Model-output cleaning and the lenient readers of plans, steps and tool calls: every text gives
// an answer (never a crash), and the promises the callers rely on hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/orchestrator/dispatcher/model_reply.h"
#include "engine/orchestrator/master_plan.h"
#include "engine/orchestrator/micro_steps.h"
#include "engine/utils/model_output.h"
#include "engine/utils/non_answer.h"
#include "fuzz_check.h"

using namespace kelvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)clean_model_output(std::string(text));
  std::string closed = close_open_json(text);
  // Closed and parsing, or the text itself, or the trimmed text less the trailing commas it tried
  // to drop: never anything the text did not hold.
  FUZZ_CHECK(closed == text || parses_as_json(closed) || text.find(closed) != std::string_view::npos);

  // Mending commas never changes a text that already parses, and never adds a byte.
  const std::string mended = drop_trailing_commas(text);
  FUZZ_CHECK(mended.size() <= text.size());
  if (parses_as_json(text)) FUZZ_CHECK(Json::parse(mended) == Json::parse(text));
  const std::string closed_mended = close_and_mend_json(text);
  FUZZ_CHECK(closed_mended == closed || parses_as_json(closed_mended));
  (void)answer_text(text);
  // Taking the reasoning out never adds a byte, and what may be acted on is never more than what may be shown.
  const std::string acted = strip_reasoning(text, ReplyUse::Act);
  const std::string shown = strip_reasoning(text, ReplyUse::Show);
  FUZZ_CHECK(acted.size() <= shown.size() && shown.size() <= text.size());
  (void)non_answer(text);
  (void)leading_json_value(text, TrailingCommas::Repair);

  FUZZ_CHECK(!parse_master_plan(text, "the query").empty());
  FUZZ_CHECK(!read_step_list(text, "the task").empty());
  FUZZ_CHECK(!parse_micro_steps(text, "the task").empty());
  (void)collect_quoted_steps(text);

  if (auto call = dispatcher::read_tool_invocation(text)) (void)call->input.dump();
  std::string_view preview = dispatcher::reply_preview(text);
  FUZZ_CHECK(preview.size() <= 500 && text.substr(0, preview.size()) == preview);
  return 0;
}
