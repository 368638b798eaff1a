#include "state/global_state.h"

namespace kelvarin {

std::shared_ptr<const GlobalState> make_global_state(DbHandle db) {
  // Creating the model client does not contact the server; an unreachable one shows on first use.
  auto engine = std::make_shared<const EngineHandle>(EngineHandle{llm::ModelClient(), db});
  auto shared_db = std::make_shared<const DbHandle>(std::move(db));
  return std::make_shared<const GlobalState>(GlobalState{std::move(shared_db), std::move(engine)});
}

}  // namespace kelvarin
