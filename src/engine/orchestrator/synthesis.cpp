// Synthesis and completion: the reply of a plan that ran through, and the close of its run.

#include "backend/models.h"
#include "backend/supervisors.h"
#include "engine/orchestrator/role_agents.h"
#include "engine/orchestrator/master_plan.h"
#include "engine/orchestrator/native_intent.h"
#include "engine/orchestrator/planned_road.h"
#include "engine/orchestrator/timed_model_call.h"
#include "engine/tools/reply_blocks.h"
#include "engine/utils/model_output.h"
#include "engine/utils/non_answer.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {

constexpr const char* kSynthesizerPreamble =
    "You are a research synthesizer. Produce clean, detailed Markdown from research findings.";

std::optional<std::string> report_style_of(const DbHandle& db, const std::string& domain) {
  auto style = get_supervisor_report_style(db, domain);
  if (!style) return std::nullopt;
  return *style;
}

}  // namespace

std::optional<std::string> synthesis_answer(std::string_view reply) {
  // The synthesizer's reasoning is not part of its answer; an answer that is only reasoning is none.
  std::string answer = text::trim(answer_text(reply, ReplyUse::Show));
  if (answer.empty() || non_answer(answer) || is_engine_json(answer)) return std::nullopt;
  // It was asked for Markdown: a JSON value in its place (an API envelope, a tool call, a result
  // object), bare or as the one fenced block of the reply, is no answer to show. An object may
  // have junk or a second copy after it; a list must be all there is ("[1] Smith" is prose).
  std::optional<std::string> block;
  if (answer.starts_with("```") && answer.find("```", 3) == answer.size() - 3) block = fenced_block(answer);
  const std::string_view body = block ? std::string_view(*block) : std::string_view(answer);
  if (auto first = leading_json_value(body, TrailingCommas::Repair); first && first->is_object()) return std::nullopt;
  if (const Json whole = parse_mending_commas(body); whole.is_array()) return std::nullopt;
  return answer;
}

std::string report_style_instruction(const std::optional<std::string>& style) {
  if (style == "concise")
    return "Provide an extremely brief, one-sentence summary of the findings. Ignore minor details.";
  if (style == "narrative")
    return "Provide a conversational, narrative-driven response. Explain the context and findings as a story.";
  return "Provide a clear, detailed response to the user. Include all relevant evidence and research findings "
         "clearly.";
}

std::string finish_plan(RunState& run, const OrchestrationDecision& decision, const std::vector<MacroTask>& plan,
                        const PlanProgress& progress) {
  if (progress.bypass_result) {
    log::info("⚡ BYPASS SYNTHESIZER: returning bypass result directly.");
    return run.complete(*progress.bypass_result);
  }
  std::vector<std::string> domains;
  for (const auto& task : plan) domains.push_back(task.domain);
  if (all_domains_computer(domains)) {
    log::info("Bypassing final synthesizer for direct computer/desktop run.");
    return run.complete(progress.final_report);
  }
  if (contains_chart_marker(progress.final_report)) {
    log::info("📊 CHART MARKER found in final_report — bypassing synthesizer.");
    return run.complete(progress.final_report);
  }

  const AgentInfo* orchestrator = find_orchestrator_agent(run.in.agents);
  const AgentInfo* synthesizer = find_synthesizer_agent(run.in.agents);
  std::optional<std::string> preferred;
  if (synthesizer)
    preferred = synthesizer->model;
  else if (orchestrator)
    preferred = orchestrator->model;
  if (preferred && preferred->empty()) preferred.reset();
  const std::string model = resolve_chat_model(run.db, preferred);
  const std::string preamble = synthesizer ? synthesizer->instructions : std::string(kSynthesizerPreamble);

  const std::string instruction = report_style_instruction(report_style_of(run.db, decision.domain.value_or("chat")));
  const std::string prompt = "USER_QUERY: " + run.query + "\n\nRESEARCH FINDINGS:\n" + progress.final_report +
                             "\n\nInstructions: " + instruction;

  run.event("synthesis_started", "running",
            {.domain = "orchestrator", .model = model, .message = "Synthesizing final response."});
  const ModelAnswer answer =
      prompt_within(run.engine.model_client, llm::Agent{model, preamble}, prompt, run.model_timeout, run.stop);
  std::optional<std::string> synthesized = answer.ok() ? synthesis_answer(answer.text) : std::nullopt;
  if (!synthesized) {
    // The findings stand as the reply; the trace says the synthesis did not give it.
    run.event("synthesis_failed", "error",
              {.domain = "orchestrator",
               .model = model,
               .message = "Synthesis failed; the reply is the research findings.",
               .details = answer.ok() ? "The synthesizer gave no answer to show."
                          : answer.outcome == ModelAnswer::Outcome::kTimedOut ? "The synthesizer timed out."
                                                                              : answer.text});
  }
  std::string final_text = synthesized.value_or(progress.final_report);
  run.event("run_completed", "completed",
            {.domain = "orchestrator", .model = model, .message = "Execution run completed."});
  return run.complete(std::move(final_text));
}

}  // namespace kelvarin
