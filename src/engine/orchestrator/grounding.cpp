/*
 * Double-checks a step that claims success before the claim is passed on. ground_step_result picks
 * a verifying agent, may read the live desktop, tries the native checks that fit the wording of
 * the request, and asks the model only when none of them settles it. Whatever prevents the check,
 * such as a failed lookup, no agent or a failed model call, leaves the result as it came; only an
 * explicit mismatch verdict turns it into a failure.
 */
#include "engine/orchestrator/grounding.h"

#include "backend/models.h"
#include "backend/supervisors.h"
#include "backend/tools.h"
#include "engine/orchestrator/role_agents.h"
#include "engine/orchestrator/dispatcher/computer_gate.h"
#include "engine/orchestrator/native_checks.h"
#include "engine/orchestrator/timed_model_call.h"
#include "engine/utils/model_output.h"
#include "support/json.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {

constexpr const char* kGroundingAgentName = "Grounding Agent";

// Case-sensitive substring search, so the text must already be lower-cased to match these needles.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (text.find(n) != std::string::npos) return true;
  return false;
}

bool is_grounding_domain(const std::string& domain) {
  for (std::string_view d : {"computer", "quaverly", "desktop", "web", "app"})
    if (domain == d) return true;
  return false;
}

// The pointer refers into the caller's vector and is valid only while that vector is unchanged;
// null means no agent has this id.
const AgentInfo* agent_by_id(const std::vector<AgentInfo>& agents, int64_t id) {
  for (const auto& a : agents)
    if (a.id == id) return &a;
  return nullptr;
}

// The desktop as it is now, for the grounding agent's eyes: the vision snapshot, else the state.
std::string read_ui_state(const GroundingContext& c) {
  // A failed listing counts as no tools, which makes both reads below come back empty.
  const std::vector<Tool> tools = list_tools(c.engine.db).value_or(std::vector<Tool>{});
  auto find = [&](std::string_view name) -> const Tool* {
    for (const auto& t : tools)
      if (t.name == name) return &t;
    return nullptr;
  };
  // A desktop tool that hangs must not hold the run: it gets the run's model time limit.
  const auto limit = static_cast<uint64_t>(c.model_timeout.count());
  // The check's own reads obey the user's supervision like any other desktop call.
  auto read = [&](const char* name, const Json& input) -> std::string {
    const Tool* tool = find(name);
    // A missing tool, a refused read, a time-out and a failed run all yield an empty string, so
    // the caller needs just one blank test to decide on the fallback.
    if (!tool || !dispatcher::own_desktop_read_allowed(c.engine.db, c.domain, name, *tool, input)) return {};
    auto out = dispatcher::run_tool_call(c.execute_tool, *tool, input, limit, c.stop);
    return !out.timed_out && out.result ? std::move(*out.result) : std::string();
  };
  std::string state = read("vision_analysis", Json{{"input", "live desktop session"}});
  if (text::is_blank(state)) state = read("os_tool", Json{{"action", "get_state"}});
  return state;
}

SupervisorResult mismatch_result(const std::string& reply, const std::string& verdict) {
  // Built from scratch, so the step's evidence and artifacts are not carried over. The full model
  // reply stays in raw_response, while error gets only the trimmed verdict.
  SupervisorResult failed;
  failed.status = "failed";
  failed.summary = "Grounding verification failed.";
  failed.raw_response = reply;
  failed.error = text::trim(verdict);
  return failed;
}

}  // namespace

GroundingTaskKinds grounding_task_kinds(const std::string& query, const std::string& step) {
  // Query and step are judged as one text, so one word of a pair may come from the query and the
  // other from the step.
  const std::string check = text::to_lower(query) + " " + text::to_lower(step);
  GroundingTaskKinds k;
  k.screenshot = contains_any(check, {"screenshot", "screen capture", "capture screen", "capture my desktop"});
  // Needs a subject word and a question word: "which processes are running" matches through
  // "running" and "which". The kinds are independent, and several may be set for one request.
  k.process = contains_any(check, {"background", "running", "process", "task"}) &&
              contains_any(check, {"currently", "current", "what", "which", "tell me", "list", "show"});
  k.browser = contains_any(check, {"browser", "tab", "page"}) &&
              contains_any(check, {"current", "which", "what", "open", "state"});
  k.file = contains_any(check, {"find", "locate", "search", "where", "path"}) &&
           contains_any(check, {"file", "resume", ".pdf", ".doc", ".docx", "path"});
  return k;
}

std::string grounding_prompt(const std::string& query, const std::string& step, const std::string& ui_state,
                             const SupervisorResult& result) {
  // Empty lists are spelled out, so the model reads a clear statement instead of a bare heading.
  const std::string evidence =
      result.evidence.empty() ? std::string("No explicit evidence supplied.") : text::join(result.evidence, "\n");
  const std::string artifacts =
      result.artifacts.empty() ? std::string("No artifacts supplied.") : text::join(result.artifacts, "\n");
  // The two reply words are a contract with ground_step_result, which searches the answer for
  // STATE_MISMATCH; change them together.
  return "GOAL: " + query + "\nTASK: " + step + "\n\nCONTEXT/UI STATE:\n" + ui_state + "\n\nEXECUTION SUMMARY:\n" +
         result.summary + "\n\nEVIDENCE:\n" + evidence + "\n\nARTIFACTS:\n" + artifacts + "\n\nRAW RESPONSE:\n" +
         result.raw_response +
         "\n\nGrounding rules:\n"
         "- Native screenshot artifacts (.png or screenshot JSON) count as successful completion for screenshot "
         "tasks.\n"
         "- Do not require opening a UI application like Snipping Tool unless the task explicitly asked for it.\n"
         "- If the task is completed by native tool evidence or artifacts, respond with STATE_VERIFIED.\n\n"
         "Has the task been successfully completed? Respond with STATE_VERIFIED or STATE_MISMATCH: [reason]";
}

SupervisorResult ground_step_result(SupervisorResult result, const GroundingContext& c) {
  if (result.status != "completed") return result;

  // A failed lookup and a domain without a supervisor both end without a check, the latter because
  // agent stays null.
  auto supervisor = find_supervisor_by_domain(c.engine.db, c.domain);
  if (!supervisor) return result;
  const AgentInfo* agent = nullptr;
  if (*supervisor) {
    // A configured verification agent takes precedence. If its id is not among the agents, the
    // step goes unchecked; the general grounding agent is sought only when no id is set.
    if (const auto& id = (*supervisor)->verification_agent_id)
      agent = agent_by_id(c.agents, *id);
    else if (is_grounding_domain(c.domain))
      agent = find_grounding_agent(c.agents);
  }
  if (!agent) return result;

  log::info("🔍 GROUNDING: Verifying success state for domain '{}' using agent '{}'...", c.domain, agent->name);
  // Only the agent with this exact name triggers desktop reads; with others the native checks and
  // the prompt work from an empty state.
  const std::string ui_state = agent->name == kGroundingAgentName ? read_ui_state(c) : std::string();

  const GroundingTaskKinds kinds = grounding_task_kinds(c.query, c.step);
  // A native check counts only when the request is of its kind, so a stray screenshot cannot
  // confirm a file search. A hit marks the result verified and saves the model call.
  if ((kinds.screenshot && result_has_screenshot(result, ui_state)) ||
      (kinds.process && result_has_process_list(result, ui_state)) ||
      (kinds.browser && result_has_browser_state(result, ui_state)) ||
      (kinds.file && result_has_file_search(result, ui_state))) {
    result.verified = true;
    return result;
  }

  // An empty model name is passed on as no preference, leaving the choice to resolve_chat_model.
  const std::optional<std::string> preferred =
      agent->model.empty() ? std::nullopt : std::optional<std::string>(agent->model);
  const std::string model = resolve_chat_model(c.engine.db, preferred);
  const ModelAnswer answer =
      prompt_within(c.engine.model_client, llm::Agent{model, agent->instructions},
                    grounding_prompt(c.query, c.step, ui_state, result), c.model_timeout, c.stop);
  // Without a usable answer there is no verdict, so the step keeps its completed status.
  if (!answer.ok()) return result;
  log::info("👁️ GROUNDING EYE: {}", answer.text);
  // A mismatch the model only weighed in its reasoning fails nothing.
  const std::string verdict = strip_reasoning(answer.text);
  // An answer with neither reply word also passes, but verified is not set on this path.
  // "STATE_MISMATCH: no file" gives status "failed" with that text as the error.
  if (verdict.find("STATE_MISMATCH") != std::string::npos) return mismatch_result(answer.text, verdict);
  return result;
}

}  // namespace kelvarin
