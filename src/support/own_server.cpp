/*
 * Keeps the ports in a list that every function here locks before touching, so servers can start
 * and stop while other threads ask.
 */
#include "support/own_server.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kelvarin {

namespace {

std::mutex ports_mutex;
std::vector<int> ports;  // one entry per running server (tests run several)

}  // namespace

void add_own_server_port(int port) {
  std::lock_guard lock(ports_mutex);
  ports.push_back(port);
}

void remove_own_server_port(int port) {
  std::lock_guard lock(ports_mutex);
  // Erases a single entry, so a port added twice stays listed until removed twice; an unlisted
  // port is ignored.
  if (auto it = std::find(ports.begin(), ports.end(), port); it != ports.end()) ports.erase(it);
}

bool is_own_server_port(int port) {
  std::lock_guard lock(ports_mutex);
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace kelvarin
