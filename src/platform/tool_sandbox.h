#pragma once
// Sealing a tool's test run with bubblewrap. What it seals: the run gets its own PID namespace (no
// /proc entry of the program or of any other process outside it, so no environment or open files
// read through /proc/<pid>), the program's folder (its database and files) and the user's private
// runtime folder are replaced by empty ones, every other path is read-only except the run's own
// folder, and when the run ends or is killed every process in it ends too (a setsid child
// included), since the namespace dies with its first process. What it does not seal: the network
// is kept (tools fetch pages), which includes loopback and abstract sockets (the X display, a
// local model server, this program's server, though without its token); the rest of the file
// system stays readable with the user's rights (the home folder too); the run acts as the user.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

struct Seal {
  std::string bwrap;                //!< the bubblewrap program's path
  std::string writable;             //!< the run's own folder, also its working directory
  std::vector<std::string> hidden;  //!< folders the run sees as empty (never "/")
};

//! The argument vector that runs `command` sealed as `seal` says.
std::vector<std::string> sealed_command(const Seal& seal, const std::vector<std::string>& command);

//! Why runs cannot be sealed on this machine, or nothing when they can: a trial run with the same
//! sealing. `bwrap` is the program's path (nothing: not installed). Each program path is tried
//! once per process; later calls give the same answer.
std::optional<std::string> seal_unavailable(const std::optional<std::string>& bwrap, std::chrono::milliseconds timeout);

}  // namespace kelvarin
