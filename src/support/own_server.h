#pragma once
// The ports this process serves its interface on. Its own tools never call them: a tool that
// reached the server could act with the user's rights (save settings, approve its own actions).
namespace kelvarin {

void add_own_server_port(int port);
void remove_own_server_port(int port);
//! Whether a loopback address at `port` is one of this process's own servers.
bool is_own_server_port(int port);

}  // namespace kelvarin
