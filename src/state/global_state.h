#pragma once
// The window's shared state, built once when database start-up succeeded: the database handle and
// the engine handle (model client plus a copy of the same database handle). Never changed after.
#include <memory>

#include "db/db_handle.h"
#include "engine/engine_handle.h"

namespace kelvarin {

struct GlobalState {
  std::shared_ptr<const DbHandle> db;          //!< cloned by data-access operations
  std::shared_ptr<const EngineHandle> engine;  //!< cloned by engine requests
};

//! Builds the engine handle (model client for the local model server, a copy of `db`) and the state.
std::shared_ptr<const GlobalState> make_global_state(DbHandle db);

}  // namespace kelvarin
