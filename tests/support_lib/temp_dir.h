#pragma once
// A private temporary working directory for one test; the process chdirs into it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

//! Sets an environment variable for the scope of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

//! A loopback port with nothing listening (bound, then released).
int closed_port();

}  // namespace kelvarin::testing
