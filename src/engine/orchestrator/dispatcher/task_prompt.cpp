/*
 * Builds the first user message of a supervisor run from the goal, task, tools, context, progress
 * and chat history. build_task_prompt gathers the parts: it strips SVG markup from context and
 * progress, lifts the selected artifacts out of the context, and reads the files named in the
 * user's messages. format_task_prompt then joins them in a fixed order. Optional parts are empty
 * strings that bring their own line breaks, so a missing one leaves no gap.
 */
#include "engine/orchestrator/dispatcher/task_prompt.h"

#include <fmt/format.h>

#include "backend/settings.h"
#include "engine/orchestrator/dispatcher/prompt_additions.h"
#include "platform/outside_file.h"
#include "support/text.h"

namespace kelvarin::dispatcher {

namespace {

// Counted in bytes and applied to each file separately; the number of files is not limited here.
constexpr size_t kAttachedFileLimit = 8000;

// Gives nothing for an empty path, a file that cannot be opened or read, or bytes that are not
// valid UTF-8. The caller then leaves the file out of the prompt without a message.
std::optional<std::string> read_utf8_file(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Only regular files (a named pipe would block the run, a device like /dev/zero never ends),
  // and never the program's own database.
  auto file = open_outside_file(path);
  if (!file) return std::nullopt;
  auto bytes = file->read();
  // Text that sanitizing would change was not valid UTF-8, which keeps most binary files, such as
  // images, out of the prompt.
  if (!bytes || text::sanitize_utf8(*bytes) != *bytes) return std::nullopt;
  return std::move(*bytes);
}

// Lines split at "\n"; a "\r" before it belongs to the break; a final "\n" adds no empty line.
std::vector<std::string_view> split_lines(std::string_view s) {
  // The views point into `s`, which must outlive them. "a\r\nb\n" gives "a" and "b"; an empty
  // input gives no lines.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string format_tool_line(const Tool& tool) {
  return fmt::format("- {} [{}]: {}", tool.name, tool.safety_level, tool.description);
}

std::string format_tools_block(const std::vector<Tool>& tools) {
  // Without tools the JSON answer format is left out as well, since it is part of this block.
  if (tools.empty()) return {};
  std::string out = "AVAILABLE TOOLS:\n";
  for (const auto& t : tools) out += format_tool_line(t) + "\n";
  out +=
      "\n"
      "To use a tool, respond ONLY with JSON: {\"tool\": \"tool_name\", \"input\": {...}}\n"
      "If you are returning a FINAL answer, respond ONLY with JSON:\n"
      "{\"status\":\"completed|unverified|failed\",\"summary\":\"concise overview\",\"evidence\":[...results...],"
      "\"artifacts\":[],\"verified\":true|false}\n"
      "EVIDENCE RULE: If stealth_search returned results, copy each result object as-is into the 'evidence' array as "
      "JSON objects with 'title', 'url', and 'snippet' fields.\n"
      "SAFETY: Prefer lower-risk tools first.\n"
      "When you call charting, its result (starting with ---CHART_SVG---) MUST be your COMPLETE final response.\n"
      "Never claim completion without evidence.\n"
      "\n";
  return out;
}

bool has_charting_tool(const std::vector<Tool>& tools) { return has_tool(tools, "charting"); }

std::optional<std::string> wrap_in_newlines(std::optional<std::string> text_in) {
  // Nothing stays nothing, so the caller's value_or("") adds no stray blank lines to the prompt.
  if (!text_in) return std::nullopt;
  return "\n" + *text_in + "\n";
}

// The header is a function so that its setting is read only when the marker is present. The block
// runs from the marker to the first blank line or the end: "A", a blank line, the marker with "x",
// a blank line and "B" give the block "x" and the context "A\nB".
ArtifactSplit split_selected_artifacts(const std::string& context, const std::function<std::string()>& header) {
  const size_t p = context.find(kSelectedArtifactsMarker);
  if (p == std::string::npos) return {"", context};
  const size_t s = p + std::string_view(kSelectedArtifactsMarker).size();
  size_t e = context.find("\n\n", s);
  if (e == std::string::npos) e = context.size();
  const std::string block = text::trim(std::string_view(context).substr(s, e - s));
  const std::string before = text::trim(std::string_view(context).substr(0, p));
  const std::string after = text::trim(std::string_view(context).substr(e));
  // The outer trim removes the line break left over when nothing stands before or after the block.
  return {fmt::format("{}\n{}\n\n", header(), block), text::trim(fmt::format("{}\n{}", before, after))};
}

std::string collect_attached_files(const std::vector<llm::ChatMessage>& history) {
  std::string out;
  for (const auto& message : history) {
    // Only the user's own text can name files; a path written in a reply of the model is not
    // opened. A file named twice is included twice.
    if (message.role != "user") continue;
    for (const auto& part : message.parts) {
      if (part.kind != llm::ContentPart::Kind::kText) continue;
      for (std::string_view raw : split_lines(part.text)) {
        const std::string line = text::trim(raw);
        if (!text::starts_with(line, "[Attached File:") && !text::starts_with(line, "[Attached Image:")) continue;
        const size_t at = line.find("Path: ");
        if (at == std::string::npos) continue;
        // Skips the 6 characters of "Path: " and takes the rest of the line, then drops closing
        // brackets: "[Attached File: a.txt (Path: /tmp/a.txt)]" gives "/tmp/a.txt".
        std::string path = line.substr(at + 6);
        while (!path.empty() && (path.back() == ']' || path.back() == ')')) path.pop_back();
        auto content = read_utf8_file(path);
        if (!content || text::is_blank(*content)) continue;
        std::string shown = *content;
        // A file of 9000 bytes is cut to the limit and followed by "[truncated, 9000 total
        // chars]", so the model can tell that it sees only a part.
        if (content->size() > kAttachedFileLimit)
          shown = fmt::format("{}\n... [truncated, {} total chars]", text::truncate_bytes(*content, kAttachedFileLimit),
                              content->size());
        out += fmt::format("\n--- FILE: {} ---\n{}\n--- END FILE ---\n", path, shown);
      }
    }
  }
  return out;
}

std::string format_task_prompt(const TaskPromptParts& p) {
  // The artifact, attachment and tools blocks stand directly before "CONTEXT:" with no separator,
  // so each must end in its own blank line. The last two blocks must begin with a line break for
  // the same reason.
  return fmt::format(
      "GOAL: {}\nTASK: {}\n\n{}{}{}CONTEXT:\n{}\n\nPROGRESS:\n{}\n\nCOMMAND: Execute the task using tools if "
      "necessary. Final answers must use the structured JSON result schema.{}{}",
      p.goal, p.task, p.artifact_block, p.attachment_block, p.tools_block, p.context, p.progress, p.monitoring_block,
      p.hints_block);
}

std::string build_task_prompt(const DbHandle& db, const std::string& goal, const std::string& task,
                              const std::string& memory_context, const std::string& progress_log,
                              const std::vector<llm::ChatMessage>& history, const std::vector<Tool>& tools) {
  // Reads the setting at each call, and is called only when there are artifacts or attached files
  // to head.
  auto header = [&] { return get_setting_or(db, "artifact_context_header", kDefaultArtifactContextHeader); };
  TaskPromptParts parts;
  parts.goal = goal;
  parts.task = task;
  parts.tools_block = format_tools_block(tools);
  // Stripped before the split, so the artifact block is free of the removed markup lines too.
  const std::string context = strip_svg_markup_lines(memory_context);
  parts.progress = strip_svg_markup_lines(progress_log);
  parts.monitoring_block = wrap_in_newlines(monitoring_override(goal, task, tools)).value_or("");
  parts.hints_block = wrap_in_newlines(native_tool_hints(goal, task, tools)).value_or("");
  auto split = split_selected_artifacts(context, header);
  parts.artifact_block = std::move(split.artifact_block);
  parts.context = std::move(split.prompt_context);
  const std::string attached = collect_attached_files(history);
  // Attached files get the same header as selected artifacts but stay a block of their own, so a
  // prompt with both shows it twice.
  if (!attached.empty()) parts.attachment_block = fmt::format("{}\n{}\n\n", header(), attached);
  return format_task_prompt(parts);
}

}  // namespace kelvarin::dispatcher
