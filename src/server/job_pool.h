#pragma once
// Long flows (a chat message, a work item, a workflow run) run here as jobs: the API call starts
// one and returns its id at once; the page polls the job's status and its own resources.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/error.h"
#include "support/json.h"

namespace kelvarin::server {

enum class JobState { kQueued, kRunning, kCompleted, kFailed, kCancelled };

struct JobStatus {
  std::string id;  //!< decimal text, like every id of the API
  std::string kind;
  JobState state = JobState::kQueued;
  Json result;        //!< kCompleted
  std::string error;  //!< kFailed: the whole error chain
};

std::string_view job_state_name(JobState state);
Json to_json(const JobStatus& status);

class JobPool {
 public:
  using JobFn = std::function<Result<Json>(std::stop_token)>;

  explicit JobPool(size_t threads);
  //! Asks every job to stop and waits for the workers.
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  //! Queues `fn`; returns the job's id.
  std::string start(std::string kind, JobFn fn);
  std::optional<JobStatus> status(const std::string& id) const;
  //! Asks a queued or running job to stop; false for an unknown or finished job.
  bool cancel(const std::string& id);
  //! Blocks until the job has finished (tests).
  std::optional<JobStatus> wait(const std::string& id) const;

 private:
  struct Job {
    JobStatus status;
    JobFn fn;
    std::stop_source stop;
  };
  void work();
  void forget_old_locked();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<uint64_t, Job> jobs_;
  std::deque<uint64_t> queue_;
  std::deque<uint64_t> finished_;
  // Counts on from a random start, so a page still polling a job of an earlier launch does not
  // find another job under its id.
  uint64_t next_id_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kelvarin::server
