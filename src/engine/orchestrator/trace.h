#pragma once
// The run's trace writer: numbered `execution_events` rows under one run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! The optional texts of one trace event.
struct EventFields {
  std::optional<std::string> domain = std::nullopt;
  std::optional<std::string> step_text = std::nullopt;
  std::optional<std::string> tool_name = std::nullopt;
  std::optional<std::string> model = std::nullopt;
  std::optional<std::string> message = std::nullopt;
  std::optional<std::string> details = std::nullopt;
};

//! Writes one event numbered from `sequence`, which goes up by one whether or not the write
//! succeeds. Without a run id nothing is written and the counter stays. A failed write prints a
//! warning and is kept for the run (see take_trace_write_failure); the run goes on to its end.
void log_run_event(std::optional<int64_t> run_id, const DbHandle& db, int64_t& sequence, std::string_view event_type,
                   std::string_view status, const EventFields& fields);

//! Writes one event numbered `number`. A failed write is kept for the run (see
//! take_trace_write_failure), with a warning when `warn`. The writers number their events on top.
void write_trace_event(int64_t run_id, const DbHandle& db, int64_t number, std::string_view event_type,
                       std::string_view status, const EventFields& fields, bool warn);

//! The first trace write of the run that failed since the last call, or nothing; forgets it.
std::optional<Error> take_trace_write_failure(int64_t run_id);

//! Closes the run row; without a run id it does nothing.
Result<void> finish_run(std::optional<int64_t> run_id, const DbHandle& db, std::string_view status,
                        const std::optional<std::string>& final_response,
                        const std::optional<std::string>& error_message);

}  // namespace kelvarin
