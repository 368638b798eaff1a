#pragma once
// SHA-256 and SHA-384 in plain C++. The program's digests (migration checksums, the staging
// manifest, static files' tags) are small and few; starting a crypto library for them cost more
// than hashing.
#include <string>
#include <string_view>

namespace kelvarin {

//! The 32 raw digest bytes.
std::string sha256(std::string_view bytes);
//! The 48 raw digest bytes.
std::string sha384(std::string_view bytes);

}  // namespace kelvarin
