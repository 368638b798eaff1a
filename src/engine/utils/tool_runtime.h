#pragma once
// The staged tool runtime: a private per-user folder holding the Python tool scripts, the two
// support modules they import and the checked input of supervised desktop runs. Each script tool
// gets a folder of its own, so a tool named like a standard module (json, os, requests) cannot
// shadow the imports of the other scripts.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Where the runtime folder lies (backend/runtime_paths.h: the user's private folder joined with
//! "kelvarin_runtime"). Creates nothing.
Result<std::filesystem::path> runtime_directory_path();
//! Creates the runtime folder (mode 0700) and checks that it is a real folder owned by this user.
Result<std::filesystem::path> ensure_runtime_directory();

//! Writes the support modules and every Python tool into the runtime folder; returns its path.
//! Fails only when the folder or a support module cannot be written.
Result<std::string> stage_tool_runtime(const DbHandle& db);
//! The same for a given folder and tool list.
Result<std::string> stage_tools(const std::filesystem::path& runtime_dir, const std::vector<Tool>& tools);
//! Stages one Python tool as its row holds it now (its folder, support modules and script), so a
//! tool changed while the program runs runs its new code; the other staged files stay as they are.
//! Nothing to do for a tool of another language or without Python source.
Result<void> stage_tool(const Tool& tool);
Result<void> stage_tool_in(const std::filesystem::path& runtime_dir, const Tool& tool);
//! The tools of the database.
Result<std::vector<Tool>> load_tools(const DbHandle& db);

//! A tool name usable as a file name: not empty, no path separator, no "..", no leading dot.
bool is_plain_tool_name(std::string_view name);
//! The script file name of a tool: the name, with ".py" unless it holds a dot already.
std::string script_file_name(std::string_view tool_name);
//! The folder of one staged script tool inside the runtime folder.
std::filesystem::path staged_tool_dir(const std::filesystem::path& runtime_dir, std::string_view tool_name);
//! The folder of a staged tool's checked input (a `pyautogui` module and an `xdotool` program
//! that send through the desktop helper), put first on the paths of a supervised desktop run.
std::filesystem::path checked_input_dir(const std::filesystem::path& runtime_dir, std::string_view tool_name);
//! The working directory, then the executable's folder when it differs.
std::vector<std::filesystem::path> script_search_roots();
//! Where a stored script path points: absolute paths unchanged, else looked for under the search
//! roots (and in the sibling script folders); the working-directory path when nothing exists.
std::filesystem::path resolve_script_source(std::string_view script_path);
//! The staged file of a Python tool when it exists, else its resolved script path.
std::optional<std::filesystem::path> tool_script_path(const Tool& tool);
std::optional<std::string> tool_script_path_string(const Tool& tool);

}  // namespace kelvarin
