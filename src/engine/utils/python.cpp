#include "engine/utils/python.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

// A probe that hangs would hold every script run; it gets a generous limit of its own.
constexpr std::chrono::milliseconds kProbeLimit{15000};

bool probe(const std::vector<std::string>& command) {
  ProcessOptions run;
  run.argv = command;
  run.argv.push_back("--version");
  run.timeout = kProbeLimit;
  auto done = run_process(run);
  return done && done->success();
}

std::vector<fs::path> search_roots() {
  std::vector<fs::path> roots;
  std::error_code ec;
  if (auto cwd = fs::current_path(ec); !ec) roots.push_back(cwd);
  if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec) {
    fs::path dir = exe.parent_path();
    if (roots.empty() || roots.front() != dir) roots.push_back(dir);
  }
  return roots;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path resolve_script_source(const std::string& script_path) {
  const std::string normalized = text::replace_all(script_path, "\\", "/");
  const fs::path path(normalized);
  if (path.is_absolute()) return path;
  const auto roots = search_roots();
  std::vector<fs::path> candidates;
  static constexpr const char* kFolders[] = {"tool_scripts", "src/engine/scripts", "agents-scripts"};
  for (const char* prefix : {"agents-scripts/", "src/engine/scripts/", "tool_scripts/"}) {
    if (!text::starts_with(normalized, prefix)) continue;
    const std::string rest = normalized.substr(std::string_view(prefix).size());
    for (const char* folder : kFolders)
      for (const auto& root : roots)
        if (std::error_code ec; fs::is_directory(root / folder, ec)) {
          candidates.push_back(root / folder / rest);
          break;
        }
    break;
  }
  for (const auto& root : roots) candidates.push_back(root / normalized);
  for (const auto& c : candidates)
    if (path_exists(c)) return c;
  return (roots.empty() ? fs::path(".") : roots.front()) / normalized;
}

// A tool's staged script inside the runtime folder; names that would leave the folder have none.
std::optional<fs::path> staged_script(const Tool& tool) {
  if (tool.name.empty() || text::contains(tool.name, "/") || tool.name == "." || tool.name == "..") return std::nullopt;
  std::string file = tool.name;
  if (!text::contains(file, ".")) file += ".py";
  std::error_code ec;
  fs::path p = fs::current_path(ec) / "kelvarin_runtime" / file;
  if (ec || !path_exists(p)) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::vector<std::string>> find_python() {
  std::vector<std::vector<std::string>> candidates;
  if (const char* env = std::getenv("KELVARIN_PYTHON"); env && !text::is_blank(env))
    candidates.push_back({text::trim(env)});
  candidates.push_back({"python"});
  candidates.push_back({"py", "-3"});
  candidates.push_back({"py"});
  candidates.push_back({"python3"});
  for (const auto& c : candidates)
    if (probe(c)) return c;
  return std::nullopt;
}

std::optional<std::string> tool_script_path_string(const Tool& tool) {
  if (tool.language && *tool.language == "python") {
    if (auto staged = staged_script(tool)) return text::sanitize_utf8(staged->string());
    if (!tool.script_path) return std::nullopt;
    fs::path resolved = resolve_script_source(*tool.script_path);
    if (!path_exists(resolved)) return std::nullopt;
    return text::sanitize_utf8(resolved.string());
  }
  if (!tool.script_path) return std::nullopt;
  return text::sanitize_utf8(resolve_script_source(*tool.script_path).string());
}

}  // namespace kelvarin
