#include "engine/orchestrator/dispatcher/dispatch_event.h"

namespace kelvarin {

void log_dispatch_event(bool enabled, int64_t run_id, const DbHandle& db, int64_t& sequence,
                        std::string_view event_type, std::string_view status, const EventFields& fields) {
  if (!enabled) return;
  // The run reports a lost event at its end; the dispatcher prints no warning of its own.
  write_trace_event(run_id, db, sequence++, event_type, status, fields, false);
}

}  // namespace kelvarin
