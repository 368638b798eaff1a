#pragma once
// The one list of the tool languages this program runs, and how each is run.
#include <optional>
#include <string_view>

namespace kelvarin {

//! How a tool row's language is run: in the process, or as a Python script.
enum class ToolRunner { Native, Python };

//! The runner of a language this program runs; nothing for any other language. The seed marks
//! in-process tools "native"; older rows say "rust". Both mean the same route.
inline std::optional<ToolRunner> tool_runner(std::string_view language) {
  if (language == "python") return ToolRunner::Python;
  if (language == "rust" || language == "native") return ToolRunner::Native;
  return std::nullopt;
}

//! The same languages as a user reads them.
inline constexpr std::string_view kRunnableLanguagesText = "python, rust or native";

}  // namespace kelvarin
