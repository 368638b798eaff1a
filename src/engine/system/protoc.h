#pragma once
// Where the protocol-buffers compiler is, for the runtime health report.
#include <optional>
#include <string>

namespace kelvarin {

//! $PROTOC when it names an existing entry, else ./tools/bin/protoc, else `protoc` on PATH.
//! Never fails.
std::optional<std::string> find_protoc();

}  // namespace kelvarin
