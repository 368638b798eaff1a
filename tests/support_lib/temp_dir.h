#pragma once
// Temporary folders for tests, and scopes that put back what a test changes for the whole process
// (environment, working directory, file mode creation mask).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kelvarin::testing {

//! A fresh private folder (mode 0700) under the temporary directory, removed with all it holds when
//! the object ends. Each object has its own, so parallel tests and repeated cases never meet.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kelvarin-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

//! A TempDir that is the working directory for the life of the object.
class TempWorkDir {
 public:
  TempWorkDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~TempWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path old_;
  TempDir dir_;
};

//! Remembers an environment variable and puts back what was there when the object ends, so a test
//! leaves nothing behind for the tests that run after it in the same process. The two-argument
//! forms set or unset it at once; set() and unset() change it again within the scope.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::string name) : name_(std::move(name)) {
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
  }
  ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name)) { set(value); }
  ScopedEnv(std::string name, std::nullopt_t) : ScopedEnv(std::move(name)) { unset(); }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& value) { ::setenv(name_.c_str(), value.c_str(), 1); }
  void unset() { ::unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

//! Remembers the working directory and goes back to it when the object ends; the one-argument form
//! changes it at once.
class ScopedCurrentPath {
 public:
  ScopedCurrentPath() : old_(std::filesystem::current_path()) {}
  explicit ScopedCurrentPath(const std::filesystem::path& to) : ScopedCurrentPath() {
    std::filesystem::current_path(to);
  }
  ~ScopedCurrentPath() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

 private:
  std::filesystem::path old_;
};

//! Sets the file mode creation mask for the scope of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

//! A loopback port with nothing listening (bound, then released).
int closed_port();

//! Every file below `dir` with what a write, a replacement or a touch changes (inode, size,
//! modification and change times): two equal answers mean that no file was changed between them.
std::map<std::string, std::string> file_states(const std::filesystem::path& dir);

}  // namespace kelvarin::testing
