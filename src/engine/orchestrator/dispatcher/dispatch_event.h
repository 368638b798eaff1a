#pragma once
// The supervisor dispatcher's trace writer: the same numbering as the run's own events.
#include <cstdint>
#include <string_view>

#include "db/db_handle.h"
#include "engine/orchestrator/trace.h"

namespace kelvarin {

//! Writes one event when `enabled`, numbered from `sequence` (raised by one); a failed write is
//! kept for the run (take_trace_write_failure). Not enabled: nothing is written and the counter stays.
void log_dispatch_event(bool enabled, int64_t run_id, const DbHandle& db, int64_t& sequence,
                        std::string_view event_type, std::string_view status, const EventFields& fields);

}  // namespace kelvarin
