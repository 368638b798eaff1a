#pragma once
// Pieces of the supervisor's task prompt: markup stripping of context texts, the website
// monitoring override and the hints that steer desktop tasks to the native desktop tools.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/rows.h"

namespace kelvarin::dispatcher {

//! The goal and the task, each lower-cased, joined by one blank: what every phrase test reads.
std::string intent_text(std::string_view goal, std::string_view task);
//! True when a tool of exactly that name is in the list.
bool has_tool(const std::vector<Tool>& tools, std::string_view name);

//! Drops the lines that carry SVG/HTML markup, chart fences or Markdown images.
std::string strip_svg_markup_lines(std::string_view text);
//! The line test of `strip_svg_markup_lines`.
bool keep_prompt_line(std::string_view line);
//! The first word that starts with "http://" or "https://", trimmed of brackets, quotes and commas.
std::optional<std::string> find_first_url(std::string_view text);
bool is_monitoring_task(std::string_view goal, std::string_view task);
std::optional<std::string> monitoring_override(std::string_view goal, std::string_view task,
                                               const std::vector<Tool>& tools);
std::optional<std::string> native_tool_hints(std::string_view goal, std::string_view task,
                                             const std::vector<Tool>& tools);

}  // namespace kelvarin::dispatcher
