#pragma once
// The shared block the engine entry receives: the model client and the database handle.
#include <memory>

#include "db/db_handle.h"
#include "llm/model_client.h"

namespace kelvarin {

struct EngineHandle {
  llm::ModelClient model_client;
  DbHandle db;
};

}  // namespace kelvarin
