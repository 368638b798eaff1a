#pragma once
// What the smoke test stores and reads, so that it can run against any store.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "engine/tools/tool_call.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

class SmokeTestStore {
 public:
  virtual ~SmokeTestStore() = default;
  //! A new conversation's id.
  virtual Result<int64_t> create_conversation(const std::string& title) const = 0;
  //! A new message's id.
  virtual Result<int64_t> save_message(int64_t conversation_id, const std::string& role, const std::string& content,
                                       bool hide_evidence) const = 0;
  virtual Result<std::vector<Tool>> list_tools() const = 0;
};

//! The store over the program's database.
class DatabaseSmokeTestStore final : public SmokeTestStore {
 public:
  explicit DatabaseSmokeTestStore(DbHandle db) : db_(std::move(db)) {}
  Result<int64_t> create_conversation(const std::string& title) const override;
  Result<int64_t> save_message(int64_t conversation_id, const std::string& role, const std::string& content,
                               bool hide_evidence) const override;
  Result<std::vector<Tool>> list_tools() const override;

 private:
  DbHandle db_;
};

//! The smoke test over any store: a user message, one bar chart, the chart reply stored.
Result<void> run_smoke_test(const SmokeTestStore& store, const ToolCallOptions& options = {});

}  // namespace kelvarin
