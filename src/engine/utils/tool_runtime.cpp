#include "engine/utils/tool_runtime.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sstream>

#include <fmt/format.h>

#include "backend/runtime_paths.h"
#include "engine/utils/tool_language.h"
#include "platform/outside_file.h"
#include "support/embedded_file.h"
#include "support/sha2.h"
#include "support/text.h"
#include "support/log.h"
#include "support/log_failure.h"

std::span<const kelvarin::EmbeddedFile> embedded_runtime_shims();

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kToolsFolder = "tools";
constexpr const char* kCheckedInputFolder = "checked_input";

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

// Writes through a temporary name and a rename, so a reader never sees half a script; a file that
// already holds the same bytes is left alone.
Result<void> write_file_atomic(const fs::path& path, std::string_view content) {
  if (auto existing = read_file(path); existing && *existing == content) return {};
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
  return {};
}

// What was staged, kept in the runtime folder: per file, a fingerprint of the bytes it should hold and
// the file's identity (device, inode, size, modification time) once it held them. A staging whose
// wanted bytes and file identities match reads no staged file and writes nothing, so a process
// start checks the runtime with one read and a stat per file instead of reading every file back.
//
// A staged file's modification time is set two seconds into the past once it holds its bytes:
// any later write, even within the same tick of the file system's clock, gives it a newer time,
// so a change behind our back never keeps the recorded identity.
constexpr const char* kManifestName = ".staged";
constexpr std::string_view kManifestHeader = "kelvarin staged 2\n";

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

// A change of the wanted bytes only has to be noticed, not proved: length and a 64-bit hash,
// some hundred times quicker than a cryptographic digest over the tools' code on every start. A
// standard library whose hash differs costs one restaging, which compares the files themselves.
std::string digest_of(std::string_view content) {
  return fmt::format("{:x}-{:016x}", content.size(), std::hash<std::string_view>{}(content));
}

// One staging at a time in this process: each rewrites the manifest from what it read.
std::mutex staging_mutex;

class Manifest {
 public:
  //! `keep_unstaged`: entries of files this staging does not touch stay (staging one tool).
  explicit Manifest(fs::path runtime_dir, bool keep_unstaged = false) : dir_(std::move(runtime_dir)) {
    load();
    if (keep_unstaged) kept_ = read_;
  }

 private:
  void load() {
    auto text = read_file(dir_ / kManifestName);
    if (!text || !text::starts_with(*text, kManifestHeader)) return;
    std::istringstream lines(text->substr(kManifestHeader.size()));
    std::string line;
    while (std::getline(lines, line)) {
      // digest device inode size seconds nanoseconds path
      std::istringstream fields(line);
      Entry e;
      unsigned long long device = 0, inode = 0;
      long long size = 0, sec = 0, nsec = 0;
      if (!(fields >> e.digest >> device >> inode >> size >> sec >> nsec) || fields.get() != ' ') continue;
      std::string rel;
      std::getline(fields, rel);
      e.identity = FileIdentity{static_cast<dev_t>(device),
                                static_cast<ino_t>(inode),
                                static_cast<off_t>(size),
                                {static_cast<time_t>(sec), static_cast<long>(nsec)}};
      read_[rel] = std::move(e);
    }
  }

 public:
  //! Puts the bytes into the file unless the manifest shows that it holds them already.
  Result<void> stage(const fs::path& path, std::string_view content) {
    const std::string rel = path.lexically_relative(dir_).generic_string();
    std::string digest = digest_of(content);
    if (auto it = read_.find(rel);
        it != read_.end() && it->second.digest == digest && identity_of(path) == it->second.identity) {
      kept_[rel] = it->second;
      return {};
    }
    kept_.erase(rel);
    if (auto r = write_file_atomic(path, content); !r) return r;
    if (auto identity = settle(path)) kept_[rel] = Entry{std::move(digest), *identity};
    return {};
  }

  //! Writes the manifest when what was staged differs from what it said.
  void save() const {
    if (kept_ == read_) return;
    std::string text(kManifestHeader);
    for (const auto& [rel, e] : kept_) {
      text += fmt::format("{} {} {} {} {} {} {}\n", e.digest, static_cast<unsigned long long>(e.identity.device),
                          static_cast<unsigned long long>(e.identity.inode), static_cast<long long>(e.identity.size),
                          static_cast<long long>(e.identity.modified.tv_sec),
                          static_cast<long long>(e.identity.modified.tv_nsec), rel);
    }
    // Only time is at stake: without a manifest the next staging compares the files themselves.
    log::if_failed("the runtime manifest could not be written", write_file_atomic(dir_ / kManifestName, text));
  }

 private:
  struct Entry {
    std::string digest;
    FileIdentity identity;
    bool operator==(const Entry&) const = default;
  };

  // Sets the file's time two seconds back (see above) and returns its identity then.
  static std::optional<FileIdentity> settle(const fs::path& path) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - 2, now.tv_nsec}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return std::nullopt;
    return identity_of(path);
  }

  fs::path dir_;
  std::map<std::string, Entry> read_;
  std::map<std::string, Entry> kept_;
};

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
  if (private_temp_dir().empty())
    return fail("no private folder for the tool runtime: neither XDG_RUNTIME_DIR nor HOME is set");
  return runtime_directory();
}

Result<fs::path> ensure_runtime_directory() {
  auto dir = runtime_directory_path();
  if (!dir) return dir;
  if (auto r = ensure_private_dir(*dir); !r) return fail(r.error());
  return dir;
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

// Working folders share the runtime folder but not their tools: two databases may hold a tool of
// one name with different code. Each folder stages into one of its own, named by its path.
std::string working_folder_key() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) cwd = fs::weakly_canonical(cwd, ec);
  const std::string digest = sha256(cwd.string());
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (size_t i = 0; i < 8; ++i) {
    key += hex[static_cast<unsigned char>(digest[i]) >> 4];
    key += hex[static_cast<unsigned char>(digest[i]) & 15];
  }
  return key;
}

fs::path staged_tool_dir(const fs::path& runtime_dir, std::string_view tool_name) {
  return runtime_dir / kToolsFolder / working_folder_key() / std::string(tool_name);
}

fs::path checked_input_dir(const fs::path& runtime_dir, std::string_view tool_name) {
  return staged_tool_dir(runtime_dir, tool_name) / kCheckedInputFolder;
}

namespace {

Result<void> write_requests_shim(Manifest& staged, const fs::path& dir) {
  return staged.stage(dir / "requests.py", shim("requests.py"));
}

Result<void> write_bs4_shim(Manifest& staged, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "bs4", ec);
  if (ec) return fail(fmt::format("{}: {}", (dir / "bs4").string(), ec.message()));
  return staged.stage(dir / "bs4" / "__init__.py", shim("bs4/__init__.py"));
}

// Not beside the script: the engine puts this folder on the paths of a supervised desktop run alone.
Result<void> write_checked_input_shims(Manifest& staged, const fs::path& dir) {
  const fs::path folder = dir / kCheckedInputFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("{}: {}", folder.string(), ec.message()));
  for (const char* name : {"kelvarin_checked_input.py", "pyautogui.py", "xdotool", "wmctrl"})
    if (auto r = staged.stage(folder / name, shim(std::string("checked_input/") + name)); !r) return r;
  // Programs for the run's PATH; left alone when they are ones already, so staging again changes nothing.
  for (const char* name : {"xdotool", "wmctrl"}) {
    const fs::path program = folder / name;
    struct stat st {};
    if (::stat(program.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700) continue;
    if (::chmod(program.c_str(), 0700) != 0) return fail(fmt::format("{}: {}", program.string(), std::strerror(errno)));
  }
  return {};
}

std::optional<std::string> tool_source(const Tool& tool) {
  if (!text::is_blank(tool.code)) return tool.code;
  if (!tool.script_path) return std::nullopt;
  // The row names the path: never the program's own database.
  auto file = open_outside_file(resolve_script_source(*tool.script_path).string());
  if (!file) return std::nullopt;
  auto content = file->read();
  if (!content || content->empty()) return std::nullopt;
  if (text::sanitize_utf8(*content) != *content) return std::nullopt;
  return std::move(*content);
}

Result<void> stage_one(Manifest& staged, const fs::path& runtime_dir, const Tool& tool, const std::string& source) {
  if (!is_plain_tool_name(tool.name)) return fail("the tool name is not a plain file name");
  const fs::path dir = staged_tool_dir(runtime_dir, tool.name);
  if (auto r = ensure_private_dir(dir); !r) return r;
  const std::string file = script_file_name(tool.name);
  // The support modules sit beside each script, since the interpreter looks in the script's
  // folder first; a tool that is itself named like one keeps its own file.
  if (file != "requests.py")
    if (auto r = write_requests_shim(staged, dir); !r) return r;
  if (file != "bs4.py" && file != "bs4")
    if (auto r = write_bs4_shim(staged, dir); !r) return r;
  if (auto r = write_checked_input_shims(staged, dir); !r) return r;
  return staged.stage(dir / file, source);
}

}  // namespace

Result<std::string> stage_tools(const fs::path& runtime_dir, const std::vector<Tool>& tools) {
  if (auto r = ensure_private_dir(runtime_dir); !r) return fail(r.error());
  const std::lock_guard lock(staging_mutex);
  Manifest staged(runtime_dir);
  if (auto r = write_requests_shim(staged, runtime_dir); !r) return fail(r.error());
  if (auto r = write_bs4_shim(staged, runtime_dir); !r) return fail(r.error());
  if (auto r = write_checked_input_shims(staged, runtime_dir); !r) return fail(r.error());
  for (const auto& tool : tools) {
    if (tool_runner(tool.language) != ToolRunner::Python) continue;
    auto source = tool_source(tool);
    if (!source) {
      log::warn("⚠️  Skipping runtime staging for '{}' because no Python source was available.", tool.name);
      continue;
    }
    if (auto r = stage_one(staged, runtime_dir, tool, *source); !r)
      log::warn("⚠️  Failed to stage tool '{}' to runtime: {}", tool.name, r.error().to_string());
  }
  staged.save();
  return runtime_dir.string();
}

Result<void> stage_tool_in(const fs::path& runtime_dir, const Tool& tool) {
  if (tool_runner(tool.language) != ToolRunner::Python || !is_plain_tool_name(tool.name)) return {};
  auto source = tool_source(tool);
  if (!source) return {};
  if (auto r = ensure_private_dir(runtime_dir); !r) return r;
  const std::lock_guard lock(staging_mutex);
  Manifest staged(runtime_dir, true);
  auto r = stage_one(staged, runtime_dir, tool, *source);
  staged.save();
  return r;
}

Result<void> stage_tool(const Tool& tool) {
  auto dir = runtime_directory_path();
  if (!dir) return fail(dir.error());
  return stage_tool_in(*dir, tool);
}

Result<std::string> stage_tool_runtime(const DbHandle& db) {
  auto dir = runtime_directory_path();
  if (!dir) return fail(dir.error());
  auto tools = load_tools(db);
  // The support modules still go out: a tool staged later finds them.
  if (!tools) log::warn("⚠️  Staging no tools: {}", tools.error().to_string());
  return stage_tools(*dir, tools ? *tools : std::vector<Tool>{});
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
  if (tool_runner(tool.language) == ToolRunner::Python) {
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
