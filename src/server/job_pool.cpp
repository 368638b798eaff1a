/*
 * Runs queued callables on a fixed set of worker threads and keeps a status record for each one
 * that callers can poll, wait on or cancel by id. A start call stores the job in jobs_ and its id
 * in queue_; a worker takes the oldest id, runs the callable without the lock, records the outcome
 * and moves the id to finished_. mutex_ guards all of this, and changed_ serves both idle workers
 * and threads waiting for a job to end. Stopping is cooperative: a request only sets the job's
 * stop token, which the callable has to watch.
 */
#include "server/job_pool.h"

#include <exception>
#include <random>

#include "server/api_args.h"

namespace kelvarin::server {

namespace {
// Finished jobs stay readable for a while so a page that reloads still finds the outcome.
constexpr size_t kFinishedKept = 256;
}  // namespace

std::string_view job_state_name(JobState state) {
  switch (state) {
    case JobState::kQueued:
      return "queued";
    case JobState::kRunning:
      return "running";
    case JobState::kCompleted:
      return "completed";
    case JobState::kFailed:
      return "failed";
    case JobState::kCancelled:
      return "cancelled";
  }
  // Reached only for a value outside the enum, since each enumerator returns above.
  return "failed";
}

Json to_json(const JobStatus& status) {
  Json j = Json::object();
  j["id"] = status.id;
  j["kind"] = status.kind;
  j["key"] = status.key;
  j["state"] = std::string(job_state_name(status.state));
  j["phase"] = status.phase;
  j["info"] = status.info.is_object() ? status.info : Json::object();
  // Both keys are present in every state, holding null unless the state is the one that fills
  // them.
  j["result"] = status.state == JobState::kCompleted ? status.result : Json();
  j["error"] = status.state == JobState::kFailed ? Json(status.error) : Json();
  return j;
}

JobPool::JobPool(size_t threads) {
  // Two 32-bit draws are joined, the mask keeps the low 62 bits and the OR sets bit 40, so the
  // first id is at least 1099511627776.
  std::random_device random;
  // Below 2^62: the ids stay positive 64-bit numbers for as many jobs as a launch can run.
  next_id_ = ((static_cast<uint64_t>(random()) << 32 | random()) & ((uint64_t{1} << 62) - 1)) | (uint64_t{1} << 40);
  if (threads == 0) threads = 1;
  // Workers start last because they use the other members at once.
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, job] : jobs_) job.stop.request_stop();
  }
  changed_.notify_all();
  // A running job holds this up until its callable returns; jobs still queued are never run.
  for (auto& t : workers_) t.join();
}

void JobControl::set_phase(std::string phase) {
  pool_.update(id_, [&](JobStatus& s) { s.phase = std::move(phase); });
}

void JobControl::set_info(const Json& fields) {
  pool_.update(id_, [&](JobStatus& s) {
    if (!s.info.is_object()) s.info = Json::object();
    if (fields.is_object()) s.info.update(fields);
  });
}

// `change` runs with mutex_ held, so it must not call back into the pool. An unknown id is
// ignored.
void JobPool::update(uint64_t id, const std::function<void(JobStatus&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it != jobs_.end()) change(it->second.status);
}

std::string JobPool::start(std::string kind, SimpleJobFn fn) {
  return start(JobSpec{std::move(kind), {}, Json::object()},
               [fn = std::move(fn)](JobControl& control) { return fn(control.stop); });
}

std::string JobPool::start(JobSpec spec, JobFn fn) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  Job job;
  job.status.id = std::to_string(id);
  job.status.kind = std::move(spec.kind);
  job.status.key = std::move(spec.key);
  job.status.info = spec.info.is_object() ? std::move(spec.info) : Json::object();
  job.fn = std::move(fn);
  jobs_.emplace(id, std::move(job));
  queue_.push_back(id);
  // Wakes everyone because changed_ is shared: a single wake could land on a thread in wait() or
  // stop_jobs() and leave the workers asleep.
  changed_.notify_all();
  return std::to_string(id);
}

std::optional<JobStatus> JobPool::status(const std::string& id) const {
  auto key = id_from_text(id);
  std::lock_guard lock(mutex_);
  if (!key) return std::nullopt;
  auto it = jobs_.find(static_cast<uint64_t>(*key));
  if (it == jobs_.end()) return std::nullopt;
  return it->second.status;
}

std::vector<JobStatus> JobPool::list_active(std::string_view kind, std::string_view key) const {
  std::lock_guard lock(mutex_);
  std::vector<JobStatus> out;
  // Ids only count up and the map is sorted by them, which gives the oldest-first order.
  for (const auto& [id, job] : jobs_) {
    const JobState s = job.status.state;
    if (s != JobState::kQueued && s != JobState::kRunning) continue;
    if (!kind.empty() && job.status.kind != kind) continue;
    if (!key.empty() && job.status.key != key) continue;
    out.push_back(job.status);
  }
  return out;
}

bool JobPool::cancel(const std::string& id) {
  auto key = id_from_text(id);
  std::lock_guard lock(mutex_);
  if (!key) return false;
  auto it = jobs_.find(static_cast<uint64_t>(*key));
  if (it == jobs_.end()) return false;
  JobState state = it->second.status.state;
  if (state != JobState::kQueued && state != JobState::kRunning) return false;
  // The state is left alone here: a queued job still reads as queued until a worker reaches it and
  // marks it cancelled.
  it->second.stop.request_stop();
  return true;
}

void JobPool::stop_jobs(std::string_view kind, std::string_view key) {
  // Every one is asked first: a queued job must not start in the time a running one takes to end.
  std::vector<uint64_t> asked;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, job] : jobs_) {
      const JobState state = job.status.state;
      if ((state != JobState::kQueued && state != JobState::kRunning) || job.status.kind != kind ||
          job.status.key != key)
        continue;
      job.stop.request_stop();
      asked.push_back(id);
    }
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    for (const uint64_t id : asked) {
      auto it = jobs_.find(id);
      // Jobs still queued need no waiting: work() checks the token and sets kRunning under one
      // hold of mutex_, so it sees the request made above.
      if (it != jobs_.end() && it->second.status.state == JobState::kRunning) return false;
    }
    return true;
  });
}

std::optional<JobStatus> JobPool::wait(const std::string& id) const {
  auto key = id_from_text(id);
  std::unique_lock lock(mutex_);
  if (!key) return std::nullopt;
  const uint64_t k = static_cast<uint64_t>(*key);
  if (!jobs_.count(k)) return std::nullopt;
  changed_.wait(lock, [&] {
    auto it = jobs_.find(k);
    // A job dropped by forget_old_locked() had finished, so the wait ends and the caller gets
    // nullopt.
    if (it == jobs_.end()) return true;
    auto s = it->second.status.state;
    return s != JobState::kQueued && s != JobState::kRunning;
  });
  auto it = jobs_.find(k);
  if (it == jobs_.end()) return std::nullopt;
  return it->second.status;
}

// The caller must hold mutex_. Jobs go in the order they finished, not started: the 257th to
// finish pushes out the first.
void JobPool::forget_old_locked() {
  while (finished_.size() > kFinishedKept) {
    jobs_.erase(finished_.front());
    finished_.pop_front();
  }
}

void JobPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping wins over a queue that still holds jobs.
    if (stopping_) return;
    const uint64_t id = queue_.front();
    queue_.pop_front();
    Job& job = jobs_.at(id);
    std::stop_token stop = job.stop.get_token();
    JobFn fn = std::move(job.fn);
    if (stop.stop_requested()) {
      job.status.state = JobState::kCancelled;
    } else {
      job.status.state = JobState::kRunning;
      lock.unlock();
      Result<Json> outcome;
      JobControl control(*this, id, stop);
      // note: a job never lets an exception cross into the pool's thread
      try {
        outcome = fn(control);
      } catch (const std::exception& e) {
        outcome = fail(std::string("internal error: ") + e.what());
      } catch (...) {
        outcome = fail("internal error");
      }
      lock.lock();
      // The entry is still there, because only ids already in finished_ are erased and this one
      // joins it below.
      Job& done = jobs_.at(id);
      // The outcome is judged before the token: a job that succeeds despite a stop request counts
      // as completed, while one that fails after it counts as cancelled and its error is dropped.
      if (outcome) {
        done.status.state = JobState::kCompleted;
        done.status.result = std::move(*outcome);
      } else if (stop.stop_requested()) {
        done.status.state = JobState::kCancelled;
      } else {
        done.status.state = JobState::kFailed;
        done.status.error = outcome.error().to_string();
      }
    }
    finished_.push_back(id);
    forget_old_locked();
    changed_.notify_all();
  }
}

}  // namespace kelvarin::server
