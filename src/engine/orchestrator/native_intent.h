#pragma once
// Phrase tests for work that the native desktop tools can do without a model plan.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

//! "computer" for a screen capture, an app launch, an accessibility inspection or a control action.
std::optional<std::string> detect_native_computer_domain(std::string_view text);
//! A task of domain "desktop" or "computer" that the native tools carry out directly.
bool is_native_computer_task(std::string_view task, std::string_view domain);
//! Every domain is "computer" or "desktop" (false for none).
bool all_domains_computer(const std::vector<std::string>& domains);

}  // namespace kelvarin
