#include "engine/utils/tool_runtime.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

#include "backend/runtime_paths.h"
#include "support/embedded_file.h"
#include "support/text.h"
#include "support/log.h"

std::span<const kelvarin::EmbeddedFile> embedded_runtime_shims();

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kToolsFolder = "tools";

std::string_view shim(std::string_view name) {
  for (const auto& f : embedded_runtime_shims())
    if (f.name == name) return f.data;
  return {};
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// What this process last wrote or found in each staged file, with the file's identity then. A file
// whose identity is unchanged still holds those bytes, so a request stages only what differs
// without reading every file back.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

class StagedFiles {
 public:
  bool unchanged(const fs::path& path, std::string_view content) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path.native());
    if (it == files_.end() || it->second.content != content) return false;
    const Entry& e = it->second;
    // File times tick coarsely: a change in the same tick as our look keeps size and time, so a
    // file modified that close to our look is read again until a later look settles it.
    if (e.identity.modified.tv_sec + 1 >= e.looked_at.tv_sec) return false;
    return identity_of(path) == e.identity;
  }
  void remember(const fs::path& path, std::string_view content) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto identity = identity_of(path);
    std::lock_guard lock(mutex_);
    if (!identity) {
      files_.erase(path.native());
      return;
    }
    files_[path.native()] = {std::string(content), *identity, now};
  }

 private:
  struct Entry {
    std::string content;
    FileIdentity identity;
    struct timespec looked_at {};
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> files_;
};

StagedFiles& staged_files() {
  static StagedFiles* files = new StagedFiles();
  return *files;
}

// Writes through a temporary name and a rename, so a reader never sees half a script; a file that
// already holds the same bytes is left alone.
Result<void> write_file_atomic(const fs::path& path, std::string_view content) {
  if (staged_files().unchanged(path, content)) return {};
  if (auto existing = read_file(path); existing && *existing == content) {
    staged_files().remember(path, content);
    return {};
  }
  static std::atomic<unsigned> counter{0};
  fs::path tmp = path;
  tmp += fmt::format(".tmp-{}-{}", ::getpid(), counter++);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(fmt::format("{}: {}", tmp.string(), std::strerror(errno)));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      const std::string why = std::strerror(errno);
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return fail(fmt::format("{}: {}", tmp.string(), why));
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail(fmt::format("{}: {}", path.string(), ec.message()));
  }
  staged_files().remember(path, content);
  return {};
}

// A private folder: created 0700, a real folder (no symlink), owned by this user.
Result<void> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("{}: {}", dir.string(), ec.message()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{}: not a directory", dir.string()));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("{}: not owned by the current user", dir.string()));
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  return {};
}

}  // namespace

Result<fs::path> runtime_directory_path() {
  if (private_temp_dir().empty()) return fail("no private folder for the tool runtime: neither XDG_RUNTIME_DIR nor HOME is set");
  return runtime_directory();
}

Result<fs::path> ensure_runtime_directory() {
  auto dir = runtime_directory_path();
  if (!dir) return dir;
  if (auto r = ensure_private_dir(*dir); !r) return fail(r.error());
  return dir;
}

Result<void> write_requests_shim(const fs::path& dir) { return write_file_atomic(dir / "requests.py", shim("requests.py")); }

Result<void> write_bs4_shim(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "bs4", ec);
  if (ec) return fail(fmt::format("{}: {}", (dir / "bs4").string(), ec.message()));
  return write_file_atomic(dir / "bs4" / "__init__.py", shim("bs4/__init__.py"));
}

bool is_plain_tool_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return name.find('\0') == std::string_view::npos;
}

std::string script_file_name(std::string_view tool_name) {
  std::string file(tool_name);
  if (file.find('.') == std::string::npos) file += ".py";
  return file;
}

fs::path staged_tool_dir(const fs::path& runtime_dir, std::string_view tool_name) {
  return runtime_dir / kToolsFolder / std::string(tool_name);
}

namespace {

std::optional<std::string> tool_source(const Tool& tool) {
  if (!text::is_blank(tool.code)) return tool.code;
  if (!tool.script_path) return std::nullopt;
  const fs::path path = resolve_script_source(*tool.script_path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto content = read_file(path);
  if (!content || content->empty()) return std::nullopt;
  if (text::sanitize_utf8(*content) != *content) return std::nullopt;
  return content;
}

Result<void> stage_one(const fs::path& runtime_dir, const Tool& tool, const std::string& source) {
  if (!is_plain_tool_name(tool.name)) return fail("the tool name is not a plain file name");
  const fs::path dir = staged_tool_dir(runtime_dir, tool.name);
  if (auto r = ensure_private_dir(dir); !r) return r;
  const std::string file = script_file_name(tool.name);
  // The support modules sit beside each script, since the interpreter looks in the script's
  // folder first; a tool that is itself named like one keeps its own file.
  if (file != "requests.py")
    if (auto r = write_requests_shim(dir); !r) return r;
  if (file != "bs4.py" && file != "bs4")
    if (auto r = write_bs4_shim(dir); !r) return r;
  return write_file_atomic(dir / file, source);
}

}  // namespace

Result<std::string> stage_tools(const fs::path& runtime_dir, const std::vector<Tool>& tools) {
  if (auto r = ensure_private_dir(runtime_dir); !r) return fail(r.error());
  if (auto r = write_requests_shim(runtime_dir); !r) return fail(r.error());
  if (auto r = write_bs4_shim(runtime_dir); !r) return fail(r.error());
  for (const auto& tool : tools) {
    if (tool.language != "python") continue;
    auto source = tool_source(tool);
    if (!source) {
      log::warn("⚠️  Skipping runtime staging for '{}' because no Python source was available.", tool.name);
      continue;
    }
    if (auto r = stage_one(runtime_dir, tool, *source); !r)
      log::warn("⚠️  Failed to stage tool '{}' to runtime: {}", tool.name, r.error().to_string());
  }
  return runtime_dir.string();
}

Result<std::string> stage_tool_runtime(const DbHandle& db) {
  auto dir = runtime_directory_path();
  if (!dir) return fail(dir.error());
  return stage_tools(*dir, load_tools(db));
}

std::vector<fs::path> script_search_roots() {
  std::vector<fs::path> roots;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec) roots.push_back(cwd);
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const fs::path folder = exe.parent_path();
    if (std::find(roots.begin(), roots.end(), folder) == roots.end()) roots.push_back(folder);
  }
  return roots;
}

fs::path resolve_script_source(std::string_view script_path) {
  const std::string normalised = text::replace_all(script_path, "\\", "/");
  const fs::path path(normalised);
  if (path.is_absolute()) return path;

  static constexpr std::string_view kPrefixes[] = {"agents-scripts/", "src/engine/scripts/", "tool_scripts/"};
  static constexpr std::string_view kFolders[] = {"tool_scripts", "src/engine/scripts", "agents-scripts"};
  const auto roots = script_search_roots();
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (const auto prefix : kPrefixes) {
    if (!text::starts_with(normalised, prefix)) continue;
    const std::string rest = normalised.substr(prefix.size());
    std::vector<fs::path> located;
    for (const auto folder : kFolders) {
      for (const auto& root : roots) {
        const fs::path candidate = root / std::string(folder);
        if (!fs::exists(candidate, ec)) continue;
        if (fs::is_directory(candidate, ec) && std::find(located.begin(), located.end(), candidate) == located.end())
          located.push_back(candidate);
        break;
      }
    }
    for (const auto& folder : located) candidates.push_back(folder / rest);
    break;
  }
  for (const auto& root : roots) candidates.push_back(root / normalised);
  for (const auto& c : candidates)
    if (fs::exists(c, ec)) return c;
  const fs::path cwd = fs::current_path(ec);
  return (ec ? fs::path(".") : cwd) / normalised;
}

std::optional<fs::path> tool_script_path(const Tool& tool) {
  std::error_code ec;
  if (tool.language == "python") {
    if (auto dir = runtime_directory_path(); dir && is_plain_tool_name(tool.name)) {
      const fs::path staged = staged_tool_dir(*dir, tool.name) / script_file_name(tool.name);
      if (fs::exists(staged, ec)) return staged;
    }
    if (!tool.script_path) return std::nullopt;
    fs::path resolved = resolve_script_source(*tool.script_path);
    if (fs::exists(resolved, ec)) return resolved;
    return std::nullopt;
  }
  if (!tool.script_path) return std::nullopt;
  return resolve_script_source(*tool.script_path);
}

std::optional<std::string> tool_script_path_string(const Tool& tool) {
  auto path = tool_script_path(tool);
  if (!path) return std::nullopt;
  return text::sanitize_utf8(path->string());
}

}  // namespace kelvarin
