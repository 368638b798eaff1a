#pragma once
// How deep a JSON text nests, found in one pass without building it: a reader that builds a
// value first can be made to spend seconds and gigabytes on a body of brackets.
#include <cstddef>
#include <string_view>

namespace kelvarin {

//! True when no array or object in `text` lies deeper than `max_depth` levels (the outermost is
//! level 1). Brackets inside strings do not count. Says nothing about whether the text parses.
bool json_depth_within(std::string_view text, size_t max_depth);

}  // namespace kelvarin
