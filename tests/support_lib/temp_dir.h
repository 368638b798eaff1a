#pragma once
// A private temporary working directory for one test; the process chdirs into it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kelvarin::testing {

class TempWorkDir {
 public:
  TempWorkDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvarin-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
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
