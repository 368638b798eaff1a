#pragma once
// Whether the program has begun to quit. The server sets it before it tells the running jobs to
// stop, so a run that sees its stop request can tell the program's shutdown from a user's cancel:
// only the first is "The program stopped during this run.".
#include <atomic>

namespace kelvarin {

namespace detail {
inline std::atomic<bool> program_quitting{false};
}

inline void set_program_quitting(bool quitting) { detail::program_quitting.store(quitting); }
inline bool program_quitting() { return detail::program_quitting.load(); }

}  // namespace kelvarin
