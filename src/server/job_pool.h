#pragma once
// Long flows (a chat message, a work item, a workflow run) run here as jobs: the API call starts
// one and returns its id at once; the page polls the job's status and its own resources. A job
// names the record it works on (its key), so a page that reloads finds its running job again, and
// says which phase it is in.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/error.h"
#include "support/json.h"

namespace kelvarin::server {

enum class JobState { kQueued, kRunning, kCompleted, kFailed, kCancelled };

struct JobStatus {
  std::string id;  //!< decimal text, like every id of the API
  std::string kind;
  std::string key;  //!< the record the job works on, e.g. "conversation:<id>"; may be empty
  JobState state = JobState::kQueued;
  std::string phase;  //!< set by the job as it goes ("thinking", "step 2 of 3", ...)
  Json info;          //!< fields known while the job runs (e.g. the run id it writes); an object
  Json result;        //!< kCompleted
  std::string error;  //!< kFailed: the whole error chain
};

std::string_view job_state_name(JobState state);
Json to_json(const JobStatus& status);

class JobPool;

//! What a job sees of itself: its stop token, and the setters of its phase and info.
class JobControl {
 public:
  std::stop_token stop;
  void set_phase(std::string phase);
  //! Merges `fields` (an object) into the job's info.
  void set_info(const Json& fields);

 private:
  friend class JobPool;
  JobControl(JobPool& pool, uint64_t id, std::stop_token token) : stop(std::move(token)), pool_(pool), id_(id) {}
  JobPool& pool_;
  uint64_t id_;
};

//! A job to start: its kind, the record it works on and the info known at start.
struct JobSpec {
  std::string kind;
  std::string key;
  Json info = Json::object();
};

class JobPool {
 public:
  using JobFn = std::function<Result<Json>(JobControl&)>;
  using SimpleJobFn = std::function<Result<Json>(std::stop_token)>;

  explicit JobPool(size_t threads);
  //! Asks every job to stop and waits for the workers.
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  //! Queues `fn`; returns the job's id.
  std::string start(JobSpec spec, JobFn fn);
  std::string start(std::string kind, SimpleJobFn fn);
  std::optional<JobStatus> status(const std::string& id) const;
  //! Queued and running jobs, oldest first; an empty `kind` or `key` matches every job.
  std::vector<JobStatus> list_active(std::string_view kind = {}, std::string_view key = {}) const;
  //! Asks a queued or running job to stop; false for an unknown or finished job.
  bool cancel(const std::string& id);
  //! Asks every queued or running job of that kind and key to stop, and returns once none of them
  //! runs any more (a queued one never starts once asked).
  void stop_jobs(std::string_view kind, std::string_view key);
  //! Blocks until the job has finished (tests).
  std::optional<JobStatus> wait(const std::string& id) const;

 private:
  struct Job {
    JobStatus status;
    JobFn fn;
    std::stop_source stop;
  };
  friend class JobControl;
  void work();
  void forget_old_locked();
  void update(uint64_t id, const std::function<void(JobStatus&)>& change);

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
